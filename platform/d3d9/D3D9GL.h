// The OpenGL entry points the device stand-in calls, loaded through SDL once a context exists.
#pragma once

#include <GL/glcorearb.h>

// X(type, name)
#define D3D9GL_FUNCTIONS(X)                                            \
    X(PFNGLGETERRORPROC, glGetError)                                   \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                             \
    X(PFNGLGETSTRINGPROC, glGetString)                                 \
    X(PFNGLVIEWPORTPROC, glViewport)                                   \
    X(PFNGLSCISSORPROC, glScissor)                                     \
    X(PFNGLENABLEPROC, glEnable)                                       \
    X(PFNGLDISABLEPROC, glDisable)                                     \
    X(PFNGLISENABLEDPROC, glIsEnabled)                                 \
    X(PFNGLCLEARCOLORPROC, glClearColor)                               \
    X(PFNGLCLEARDEPTHPROC, glClearDepth)                               \
    X(PFNGLCLEARSTENCILPROC, glClearStencil)                           \
    X(PFNGLCLEARPROC, glClear)                                         \
    X(PFNGLCOLORMASKPROC, glColorMask)                                 \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                 \
    X(PFNGLSTENCILMASKPROC, glStencilMask)                             \
    X(PFNGLGETBOOLEANVPROC, glGetBooleanv)                             \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                     \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)               \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                     \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)     \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)       \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                   \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)             \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                   \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)             \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample) \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                     \
    X(PFNGLREADPIXELSPROC, glReadPixels)                               \
    X(PFNGLREADBUFFERPROC, glReadBuffer)                               \
    X(PFNGLDRAWBUFFERPROC, glDrawBuffer)                               \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                             \
    X(PFNGLFINISHPROC, glFinish)                                       \
    X(PFNGLFLUSHPROC, glFlush)                                         \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)           \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                             \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                       \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                             \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                         \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                               \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                         \
    X(PFNGLGENSAMPLERSPROC, glGenSamplers)                             \
    X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                       \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                             \
    X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                 \
    X(PFNGLSAMPLERPARAMETERFPROC, glSamplerParameterf)                 \
    X(PFNGLSAMPLERPARAMETERFVPROC, glSamplerParameterfv)               \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                               \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                         \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                               \
    X(PFNGLBUFFERDATAPROC, glBufferData)                               \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                         \
    X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                       \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                             \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                     \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)               \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                     \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)     \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)   \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)             \
    X(PFNGLVERTEXATTRIB4FPROC, glVertexAttrib4f)                       \
    X(PFNGLCREATESHADERPROC, glCreateShader)                           \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                           \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                         \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                             \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                   \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                           \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                         \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                           \
    X(PFNGLDETACHSHADERPROC, glDetachShader)                           \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                             \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                           \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                 \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                         \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                               \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)               \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                 \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                 \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                 \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                 \
    X(PFNGLUNIFORM3IVPROC, glUniform3iv)                               \
    X(PFNGLUNIFORM1IVPROC, glUniform1iv)                               \
    X(PFNGLUNIFORM1FVPROC, glUniform1fv)                               \
    X(PFNGLUNIFORM2FVPROC, glUniform2fv)                               \
    X(PFNGLUNIFORM3FVPROC, glUniform3fv)                               \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                               \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                   \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                               \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, glDrawElementsBaseVertex)       \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                 \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)         \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                               \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                 \
    X(PFNGLDEPTHRANGEPROC, glDepthRange)                               \
    X(PFNGLCULLFACEPROC, glCullFace)                                   \
    X(PFNGLFRONTFACEPROC, glFrontFace)                                 \
    X(PFNGLPOLYGONMODEPROC, glPolygonMode)

// One pointer per listed entry point. The list supplies both the type and the member name, so a
// call through GLF reads like ordinary GL, for example GLF.glClear(mask). To make another function
// callable, add it to the list and its member appears here by itself. The members written out
// below the list are separate because they may be null on a working context, and a caller has to
// test them before calling.
struct D3D9GL_Functions {
// Turns one list entry into one declaration: X(PFNGLCLEARPROC, glClear) becomes "PFNGLCLEARPROC
// glClear;". The entries carry no separators, so the semicolon has to come from here. The macro is
// undefined right after its single use, which leaves the list free to be expanded again elsewhere
// with a different X.
#define D3D9GL_MEMBER(type, name) type name;
    // The members follow the order of the list and have no initialisers. A table at namespace
    // scope such as gD3D9GL therefore starts with every pointer null, while a local
    // D3D9GL_Functions would hold indeterminate pointers until filled. A call through any of them
    // before a successful D3D9GL_Load is a call through a null pointer.
    D3D9GL_FUNCTIONS(D3D9GL_MEMBER)
#undef D3D9GL_MEMBER
    PFNGLCLIPCONTROLPROC glClipControl;  // null when the context lacks it
    // Null unless the context has GL_ARB_buffer_storage (and the fences it needs).
    PFNGLBUFFERSTORAGEPROC glBufferStorage;
    // Puts a marker into the command stream that becomes signalled once the GPU has finished
    // everything issued before it. Storage that stays mapped while it is drawn from gets no
    // implicit waiting from GL, so a fence after the draws is how the CPU learns that a range may
    // be overwritten.
    PFNGLFENCESYNCPROC glFenceSync;
    // Waits for a fence, with the timeout given in nanoseconds. The result must be looked at,
    // because a timeout or a failure returns as normally as a signalled fence does. A fence still
    // sitting in an unflushed command queue may never signal, so a wait needs
    // GL_SYNC_FLUSH_COMMANDS_BIT or an earlier glFlush.
    PFNGLCLIENTWAITSYNCPROC glClientWaitSync;
    // Each object from glFenceSync has to be given back here once its wait is over, or one leaks
    // per fence. GLsync is an opaque pointer rather than a GLuint, so fences cannot go through the
    // context's lists of dead names, which hold only textures, buffers and renderbuffers.
    PFNGLDELETESYNCPROC glDeleteSync;
};

// The loaded table (valid once a device has been created).
extern D3D9GL_Functions gD3D9GL;

// Loads the table through the current context; false when a required entry is missing.
// Reloaded for every new device: the GL library can be unloaded and loaded again between devices.
bool D3D9GL_Load();
