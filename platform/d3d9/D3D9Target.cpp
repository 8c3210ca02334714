// Render targets, depth-stencil surfaces in use, the scissor rectangle, StretchRect and
// ColorFill.
#include <cstring>

#include "D3D9Internal.h"

// Target choices are recorded in the shared device state and turned into GL framebuffer bindings
// later. The setters store a surface or a depth kind and mark the targets dirty, and
// D3D9_BindTargets then picks or assembles the matching framebuffer and remembers whether it was
// complete. StretchRect and ColorFill work at once through two scratch framebuffers, which
// displaces the current binding, so they mark the targets dirty as well. The device methods hold
// the context's recursive lock, while D3D9_BindTargets and D3D9_CurrentColour take no lock
// themselves.
#define DEVICE_LOCK std::lock_guard<std::recursive_mutex> guard(mState->context->lock)

namespace {

// A nonzero texture name wins over the renderbuffer. Attaching replaces whatever the point held
// before, so no detach is needed first.
void AttachColour(GLenum target, const D3D9_Attachment& a)
{
    if (a.texture) {
        GLF.glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, a.texture, a.level);
    } else {
        GLF.glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, a.renderbuffer);
    }
}

// Attaching renderbuffer 0 empties the point whether a texture or a renderbuffer was there.
void DetachColour(GLenum target)
{
    GLF.glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
}

// Passing null leaves the framebuffer with neither depth nor stencil.
void AttachDepth(GLenum target, const D3D9_Attachment* a)
{
    // Both points are emptied first because these framebuffers are reused. Going from a
    // depth-stencil surface to a depth-only one would otherwise keep the old stencil buffer
    // attached beside the new depth buffer.
    GLF.glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    GLF.glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (a) {
        GLenum point = a->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
        GLF.glFramebufferRenderbuffer(target, point, GL_RENDERBUFFER, a->renderbuffer);
    }
}

// Creates the framebuffer on first use and stores its name in the slot, so later calls get the
// same object back with the attachments it was last given.
GLuint Framebuffer(GLuint* slot)
{
    if (!*slot) {
        GLF.glGenFramebuffers(1, slot);
    }
    return *slot;
}

// Right and bottom are exclusive, so they may equal the size: on a 640x480 surface {0, 0, 640,
// 480} passes. Empty and inverted rectangles fail, for example {10, 10, 10, 20}.
bool ValidRect(const RECT& r, UINT width, UINT height)
{
    return r.left >= 0 && r.top >= 0 && r.right <= static_cast<LONG>(width) && r.bottom <= static_cast<LONG>(height) &&
           r.left < r.right && r.top < r.bottom;
}

}  // namespace

// A null renderTarget stands for the back buffer, which is described here from its renderbuffer
// and the present parameters. Returns false, leaving out untouched, when no back buffer colour
// exists.
bool D3D9_CurrentColour(D3D9_DeviceState* s, D3D9_Attachment* out)
{
    if (s->renderTarget) {
        return s->renderTarget->GetAttachment(out);
    }
    if (!s->colour) {
        return false;
    }
    *out = D3D9_Attachment();
    out->renderbuffer = s->colour;
    out->width = s->parameters.BackBufferWidth;
    out->height = s->parameters.BackBufferHeight;
    out->samples = s->samples;
    out->format = s->parameters.BackBufferFormat;
    return true;
}

// Issues GL calls without making the context current, so the caller must have done that. While the
// targets are clean it returns the remembered result and binds nothing, which is why code that
// binds another framebuffer has to set targetsDirty.
bool D3D9_BindTargets(D3D9_DeviceState* s)
{
    bool& bound = s->targetsBound;
    if (!s->targetsDirty) {
        return bound;
    }
    // The flag is cleared before the work, so a failure is remembered too: later calls return
    // false without retrying until something marks the targets dirty again.
    s->targetsDirty = false;
    bound = false;
    // The ready-made framebuffer serves only when its depth is the one wanted. With the back
    // buffer as colour, depth kind NONE and an automatic depth buffer present, the code below
    // builds a framebuffer without depth instead.
    bool depthMatchesBackBuffer = s->depthKind == D3D9_DEPTH_AUTO || (s->depthKind == D3D9_DEPTH_NONE && !s->depth);
    if (!s->renderTarget && depthMatchesBackBuffer) {
        if (!s->framebuffer) {
            return false;
        }
        GLF.glBindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
        bound = true;
        return true;
    }
    D3D9_Attachment colour;
    if (!D3D9_CurrentColour(s, &colour)) {
        return false;
    }
    D3D9_Attachment depth;
    bool hasDepth = false;
    if (s->depthKind == D3D9_DEPTH_AUTO && s->depth) {
        depth = D3D9_Attachment();
        depth.renderbuffer = s->depth;
        depth.stencil = s->parameters.AutoDepthStencilFormat == D3DFMT_D24S8;
        hasDepth = true;
    } else if (s->depthKind == D3D9_DEPTH_SURFACE) {
        // If the surface yields no attachment, the target is bound without depth rather than
        // refused.
        hasDepth = s->depthSurface->GetAttachment(&depth);
    }
    GLF.glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer(&s->targetFramebuffer));
    AttachColour(GL_FRAMEBUFFER, colour);
    AttachDepth(GL_FRAMEBUFFER, hasDepth ? &depth : nullptr);
    bound = GLF.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    return bound;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    DEVICE_LOCK;
    if (index != 0) {
        // One render target: clearing the others is all there is to do.
        return surface ? D3DERR_INVALIDCALL : D3D_OK;
    }
    D3DSURFACE_DESC desc;
    if (!surface || FAILED(surface->GetDesc(&desc)) || !(desc.Usage & D3DUSAGE_RENDERTARGET)) {
        return D3DERR_INVALIDCALL;
    }
    // The back buffer is stored as null and not referenced, whereas another surface is held by a
    // reference until it is replaced.
    bool depth = false;
    bool back = D3D9_IsBackBufferSurface(surface, &depth);
    if (depth) {
        return D3DERR_INVALIDCALL;
    }
    // The new surface gains its reference before the old one is released, so setting the current
    // target again cannot destroy it in between.
    if (!back) {
        surface->AddRef();
    }
    if (mState->renderTarget) {
        mState->renderTarget->Release();
    }
    mState->renderTarget = back ? nullptr : surface;
    mState->targetWidth = desc.Width;
    mState->targetHeight = desc.Height;
    mState->targetFormat = desc.Format;
    mState->targetsDirty = true;
    // A new render target brings a viewport and a scissor rectangle covering all of it.
    mState->viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    mState->scissor = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    // If the context cannot be made current, the new target, viewport and scissor are still
    // recorded and the call succeeds.
    if (mState->context->MakeCurrent()) {
        GLF.glViewport(0, 0, static_cast<GLsizei>(desc.Width), static_cast<GLsizei>(desc.Height));
        GLF.glDepthRange(0.0, 1.0);
    }
    D3D9_InvalidateGLState(mState);
    return D3D_OK;
}

// The caller receives a reference to release in the usual COM way. For the back buffer a surface
// object is made on request, since the state holds only null for it.
HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    DEVICE_LOCK;
    if (!surface) {
        return D3DERR_INVALIDCALL;
    }
    *surface = nullptr;
    if (index != 0) {
        return D3DERR_NOTFOUND;
    }
    if (mState->renderTarget) {
        mState->renderTarget->AddRef();
        *surface = mState->renderTarget;
    } else {
        *surface = D3D9_NewBackBufferSurface(this, mState, false);
    }
    return D3D_OK;
}

// Null selects no depth at all. The automatic depth buffer is remembered by kind alone, without a
// reference, and D3D9_BindTargets finds it through the state's depth name.
HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    DEVICE_LOCK;
    D3D9_Depth kind = D3D9_DEPTH_NONE;
    if (surface) {
        D3DSURFACE_DESC desc;
        if (FAILED(surface->GetDesc(&desc)) || !(desc.Usage & D3DUSAGE_DEPTHSTENCIL)) {
            return D3DERR_INVALIDCALL;
        }
        bool depth = false;
        kind = D3D9_IsBackBufferSurface(surface, &depth) ? D3D9_DEPTH_AUTO : D3D9_DEPTH_SURFACE;
        if (kind == D3D9_DEPTH_SURFACE) {
            surface->AddRef();
        }
    }
    if (mState->depthSurface) {
        mState->depthSurface->Release();
    }
    mState->depthSurface = kind == D3D9_DEPTH_SURFACE ? surface : nullptr;
    mState->depthKind = kind;
    // The automatic kind counts as having depth only if that buffer was really created.
    mState->targetHasDepth = kind == D3D9_DEPTH_SURFACE || (kind == D3D9_DEPTH_AUTO && mState->depth);
    mState->targetsDirty = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect)
{
    DEVICE_LOCK;
    if (!rect) {
        return D3DERR_INVALIDCALL;
    }
    // The rectangle is stored as given, without a check against the target size, and lasts until
    // the next call here or to SetRenderTarget.
    mState->scissor = *rect;
    D3D9_InvalidateGLState(mState);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetScissorRect(RECT* rect)
{
    DEVICE_LOCK;
    if (!rect) {
        return D3DERR_INVALIDCALL;
    }
    *rect = mState->scissor;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    DEVICE_LOCK;
    D3DSURFACE_DESC sd;
    D3DSURFACE_DESC dd;
    if (!source || !dest || source == dest || FAILED(source->GetDesc(&sd)) || FAILED(dest->GetDesc(&dd))) {
        return D3DERR_INVALIDCALL;
    }
    bool depth = (sd.Usage & D3DUSAGE_DEPTHSTENCIL) != 0;
    if (depth != ((dd.Usage & D3DUSAGE_DEPTHSTENCIL) != 0)) {
        return D3DERR_INVALIDCALL;
    }
    RECT sr = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
    RECT dr = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dd.Width), static_cast<LONG>(dd.Height)};
    if (!ValidRect(sr, sd.Width, sd.Height) || !ValidRect(dr, dd.Width, dd.Height)) {
        return D3DERR_INVALIDCALL;
    }
    // Depth copies are whole surfaces of one size and format, unfiltered.
    if (depth && (sourceRect || destRect || sd.Width != dd.Width || sd.Height != dd.Height || sd.Format != dd.Format ||
                  filter > D3DTEXF_POINT)) {
        return D3DERR_INVALIDCALL;
    }
    // Arguments are checked before this point, so a bad call still fails on a lost device, while a
    // valid one succeeds without copying.
    if (mState->lost) {
        return D3D_OK;
    }
    D3D9_Attachment sa;
    D3D9_Attachment da;
    // GL cannot scale into a multisampled target, so such a destination needs the source's sample
    // count and rectangles of equal size.
    if (!mState->context->MakeCurrent() || !source->GetAttachment(&sa) || !dest->GetAttachment(&da) ||
        (da.samples != 0 && (sa.samples != da.samples || sr.right - sr.left != dr.right - dr.left ||
                             sr.bottom - sr.top != dr.bottom - dr.top))) {
        return D3DERR_INVALIDCALL;
    }
    mState->context->Flush();
    GLuint read = Framebuffer(&mState->scratchFramebuffers[0]);
    GLuint draw = Framebuffer(&mState->scratchFramebuffers[1]);
    GLbitfield mask = depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
    GLenum glFilter = filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC ? GL_LINEAR : GL_NEAREST;
    if (depth) {
        glFilter = GL_NEAREST;
    }
    // Blits are clipped by the scissor test, so one left on from drawing would cut the copy short.
    GLF.glDisable(GL_SCISSOR_TEST);
    GLF.glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    GLF.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    if (depth) {
        // The scratch framebuffers keep attachments from earlier calls. A leftover colour buffer
        // of another size or sample count could make a depth copy incomplete, and the colour path
        // clears depth for the same reason.
        DetachColour(GL_READ_FRAMEBUFFER);
        DetachColour(GL_DRAW_FRAMEBUFFER);
        AttachDepth(GL_READ_FRAMEBUFFER, &sa);
        AttachDepth(GL_DRAW_FRAMEBUFFER, &da);
    } else {
        AttachDepth(GL_READ_FRAMEBUFFER, nullptr);
        AttachDepth(GL_DRAW_FRAMEBUFFER, nullptr);
        AttachColour(GL_READ_FRAMEBUFFER, sa);
        AttachColour(GL_DRAW_FRAMEBUFFER, da);
        GLF.glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    HRESULT result = D3DERR_INVALIDCALL;
    if (GLF.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
        GLF.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        bool sameSize = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
        // GL rejects a multisampled blit between rectangles of different size. Copying 200x100
        // onto 400x200 therefore resolves into a temporary 200x100 buffer at the origin, then
        // stretches that with the requested filter.
        if (sa.samples && !depth && !sameSize) {
            // A multisampled source is resolved at its own size before it is stretched.
            GLuint resolved = 0;
            GLuint framebuffer = 0;
            GLsizei w = sr.right - sr.left;
            GLsizei h = sr.bottom - sr.top;
            GLF.glGenRenderbuffers(1, &resolved);
            GLF.glBindRenderbuffer(GL_RENDERBUFFER, resolved);
            GLF.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
            GLF.glBindRenderbuffer(GL_RENDERBUFFER, 0);
            GLF.glGenFramebuffers(1, &framebuffer);
            GLF.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
            GLF.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved);
            GLF.glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, 0, 0, w, h, mask, GL_NEAREST);
            GLF.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            // The first blit needed the temporary framebuffer as its draw target, so the
            // destination is bound again before the second.
            GLF.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
            GLF.glBlitFramebuffer(0, 0, w, h, dr.left, dr.top, dr.right, dr.bottom, mask, glFilter);
            GLF.glDeleteFramebuffers(1, &framebuffer);
            GLF.glDeleteRenderbuffers(1, &resolved);
        } else {
            GLF.glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, mask,
                                  glFilter);
        }
        result = D3D_OK;
    }
    // The bindings have changed even when the copy failed, so this runs on both outcomes.
    mState->targetsDirty = true;
    D3D9_InvalidateGLState(mState);
    return result;
}

HRESULT IDirect3DDevice9::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour)
{
    DEVICE_LOCK;
    D3DSURFACE_DESC desc;
    if (!surface || FAILED(surface->GetDesc(&desc)) || !(desc.Usage & D3DUSAGE_RENDERTARGET) ||
        desc.Pool != D3DPOOL_DEFAULT) {
        return D3DERR_INVALIDCALL;
    }
    RECT area = rect ? *rect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    if (!ValidRect(area, desc.Width, desc.Height)) {
        return D3DERR_INVALIDCALL;
    }
    if (mState->lost) {
        return D3D_OK;
    }
    D3D9_Attachment a;
    if (!mState->context->MakeCurrent() || !surface->GetAttachment(&a)) {
        return D3DERR_INVALIDCALL;
    }
    // This is the framebuffer StretchRect draws into, so depth left by an earlier depth copy is
    // detached before the colour is attached.
    GLF.glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer(&mState->scratchFramebuffers[1]));
    AttachDepth(GL_FRAMEBUFFER, nullptr);
    AttachColour(GL_FRAMEBUFFER, a);
    HRESULT result = D3DERR_INVALIDCALL;
    if (GLF.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        // glClear obeys the scissor and the colour mask: the first confines the fill to the area,
        // and the second is opened so that a mask set for drawing cannot hold channels back. Top
        // goes in as GL y unflipped, as in the blits of StretchRect.
        GLF.glEnable(GL_SCISSOR_TEST);
        GLF.glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
        GLF.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Formats without alpha are filled as opaque. Otherwise 0x80FF4000 gives alpha 128/255,
        // about 0.5, with red 1.0, green 64/255, about 0.25, and blue 0.
        float alpha = D3D9_HasNoAlpha(desc.Format) ? 1.0f : ((colour >> 24) & 0xFF) / 255.0f;
        GLF.glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                         alpha);
        GLF.glClear(GL_COLOR_BUFFER_BIT);
        result = D3D_OK;
    }
    mState->targetsDirty = true;
    D3D9_InvalidateGLState(mState);
    return result;
}
