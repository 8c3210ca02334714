// Direct3D 9 stand-in over OpenGL 3.3 core through SDL2: the Direct3D object, the device,
// surfaces and the state the engine sets, with the Direct3D 9 names, numbers and results.
//
// Conventions kept from Direct3D: the back buffer is an offscreen framebuffer whose rows
// run top-down (GL row 0 is the top of the picture), so viewports and rectangles use
// top-left coordinates unchanged; Present flips it onto the window. Clip-space z runs
// 0..1 (glClipControl where the context has it). Colours passed as one word are ARGB, and
// vertex colours are D3DCOLOR words in memory (bytes B, G, R, A).
//
// Drawing runs the fixed-function pipeline the engine uses in one GLSL program: world, view
// and projection as row-vector matrices, pre-transformed vertices in pixels, Direct3D 9
// pixel centres (integer coordinates are pixel centres), per-vertex lighting of directional
// and point lights, two texture stages, and the alpha test in the fragment shader.
//
// Threads: the device runs on the thread that created it (the GL context lives there). Any
// thread may create textures and buffers and lock them: they keep their pixels in memory
// and reach GL on the device's thread when first drawn, so a texture built on a load thread
// is complete before anyone can draw it, and no second context is needed.
#pragma once

#include <cstdint>
#include <vector>

#include "d3dx9/D3D9MathTypes.h"
#include "win/WinError.h"
#include "win/WinUser.h"

typedef int32_t INT;
typedef DWORD D3DCOLOR;
#define D3DCOLOR_ARGB(a, r, g, b)                                                                            \
    (static_cast<D3DCOLOR>((((a) & 0xFF) << 24) | (((r) & 0xFF) << 16) | (((g) & 0xFF) << 8) | ((b) & 0xFF)))
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xFF, r, g, b)

#define MAKEFOURCC(a, b, c, d)                                                                         \
    (static_cast<DWORD>(static_cast<uint8_t>(a)) | (static_cast<DWORD>(static_cast<uint8_t>(b)) << 8) | \
     (static_cast<DWORD>(static_cast<uint8_t>(c)) << 16) | (static_cast<DWORD>(static_cast<uint8_t>(d)) << 24))

enum : HRESULT {
    D3D_OK = 0,
    D3DERR_WRONGTEXTUREFORMAT = static_cast<HRESULT>(0x88760818),
    D3DERR_UNSUPPORTEDCOLOROPERATION = static_cast<HRESULT>(0x88760819),
    D3DERR_UNSUPPORTEDALPHAOPERATION = static_cast<HRESULT>(0x8876081A),
    D3DERR_TOOMANYOPERATIONS = static_cast<HRESULT>(0x8876081D),
    D3DERR_DRIVERINTERNALERROR = static_cast<HRESULT>(0x88760827),
    D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866),
    D3DERR_MOREDATA = static_cast<HRESULT>(0x88760867),
    D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868),
    D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869),
    D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086A),
    D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017C),
    D3DERR_INVALIDDEVICE = static_cast<HRESULT>(0x8876086B),
    D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086C),
    D3DERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021C),
};

enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_P8 = 41,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_D32 = 71,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_DXT1 = MAKEFOURCC('D', 'X', 'T', '1'),
    D3DFMT_DXT2 = MAKEFOURCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = MAKEFOURCC('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = MAKEFOURCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = MAKEFOURCC('D', 'X', 'T', '5'),
};

enum D3DMULTISAMPLE_TYPE : DWORD {
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_NONMASKABLE = 1,
    D3DMULTISAMPLE_2_SAMPLES = 2,
    D3DMULTISAMPLE_4_SAMPLES = 4,
    D3DMULTISAMPLE_8_SAMPLES = 8,
    D3DMULTISAMPLE_16_SAMPLES = 16,
};

enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4 };
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DRESOURCETYPE : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

enum : DWORD {
    D3DADAPTER_DEFAULT = 0,
    D3D_SDK_VERSION = 32,
    D3DPRESENT_INTERVAL_DEFAULT = 0x00000000,
    D3DPRESENT_INTERVAL_ONE = 0x00000001,
    D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000,
    D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x00000001,
    D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x00000002,
    D3DCREATE_MULTITHREADED = 0x00000004,
    D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020,
    D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040,
    D3DCREATE_MIXED_VERTEXPROCESSING = 0x00000080,
    D3DCLEAR_TARGET = 0x1,
    D3DCLEAR_ZBUFFER = 0x2,
    D3DCLEAR_STENCIL = 0x4,
    D3DLOCK_READONLY = 0x10,
    D3DLOCK_NOSYSLOCK = 0x800,
    D3DLOCK_NOOVERWRITE = 0x1000,
    D3DLOCK_DISCARD = 0x2000,
    D3DUSAGE_RENDERTARGET = 0x1,
    D3DUSAGE_DEPTHSTENCIL = 0x2,
    D3DUSAGE_WRITEONLY = 0x8,
    D3DUSAGE_DYNAMIC = 0x200,
    D3DCOLORWRITEENABLE_RED = 0x1,
    D3DCOLORWRITEENABLE_GREEN = 0x2,
    D3DCOLORWRITEENABLE_BLUE = 0x4,
    D3DCOLORWRITEENABLE_ALPHA = 0x8,
};

enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

#define D3DVS_VERSION(major, minor) (0xFFFE0000u | ((major) << 8) | (minor))
#define D3DPS_VERSION(major, minor) (0xFFFF0000u | ((major) << 8) | (minor))

enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_WRAP0 = 128,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_MULTISAMPLEMASK = 162,
    D3DRS_POINTSIZE_MAX = 166,
    D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_TWEENFACTOR = 170,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_ANTIALIASEDLINEENABLE = 176,
    D3DRS_TWOSIDEDSTENCILMODE = 185,
    D3DRS_COLORWRITEENABLE1 = 190,
    D3DRS_BLENDFACTOR = 193,
    D3DRS_SRGBWRITEENABLE = 194,
    D3DRS_DEPTHBIAS = 195,
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
    D3DRS_MAX = 210,
};

enum D3DBLEND : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
    D3DBLEND_BOTHSRCALPHA = 12,
    D3DBLEND_BOTHINVSRCALPHA = 13,
    D3DBLEND_BLENDFACTOR = 14,
    D3DBLEND_INVBLENDFACTOR = 15,
};
enum D3DBLENDOP : DWORD {
    D3DBLENDOP_ADD = 1,
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};
enum D3DCMPFUNC : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DFILLMODE : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
enum D3DMATERIALCOLORSOURCE : DWORD { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };

enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
    D3DTSS_MAX = 33,
};
enum D3DTEXTUREOP : DWORD {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_PREMODULATE = 17,
    D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
    D3DTOP_MODULATECOLOR_ADDALPHA = 19,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
    D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
    D3DTOP_BUMPENVMAP = 22,
    D3DTOP_BUMPENVMAPLUMINANCE = 23,
    D3DTOP_DOTPRODUCT3 = 24,
    D3DTOP_MULTIPLYADD = 25,
    D3DTOP_LERP = 26,
};
enum : DWORD {
    D3DTA_SELECTMASK = 0x0F,
    D3DTA_DIFFUSE = 0x00,
    D3DTA_CURRENT = 0x01,
    D3DTA_TEXTURE = 0x02,
    D3DTA_TFACTOR = 0x03,
    D3DTA_SPECULAR = 0x04,
    D3DTA_TEMP = 0x05,
    D3DTA_CONSTANT = 0x06,
    D3DTA_COMPLEMENT = 0x10,
    D3DTA_ALPHAREPLICATE = 0x20,
};

enum D3DSAMPLERSTATETYPE : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    D3DSAMP_MAX = 14,
};
enum D3DTEXTUREFILTERTYPE : DWORD {
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
    D3DTEXF_ANISOTROPIC = 3,
};
enum D3DTEXTUREADDRESS : DWORD {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
};

enum D3DTRANSFORMSTATETYPE : DWORD {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_TEXTURE7 = 23,
    D3DTS_WORLD = 256,
    D3DTS_WORLD1 = 257,
    D3DTS_WORLD2 = 258,
    D3DTS_WORLD3 = 259,
};
#define D3DTS_WORLDMATRIX(index) static_cast<D3DTRANSFORMSTATETYPE>((index) + 256)

// Flexible vertex format bits.
enum : DWORD {
    D3DFVF_XYZ = 0x002,
    D3DFVF_XYZRHW = 0x004,
    D3DFVF_XYZB1 = 0x006,
    D3DFVF_XYZB2 = 0x008,
    D3DFVF_XYZB3 = 0x00A,
    D3DFVF_XYZB4 = 0x00C,
    D3DFVF_XYZB5 = 0x00E,
    D3DFVF_XYZW = 0x4002,
    D3DFVF_POSITION_MASK = 0x400E,
    D3DFVF_NORMAL = 0x010,
    D3DFVF_PSIZE = 0x020,
    D3DFVF_DIFFUSE = 0x040,
    D3DFVF_SPECULAR = 0x080,
    D3DFVF_TEX1 = 0x100,
    D3DFVF_TEX2 = 0x200,
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_TEXCOUNT_SHIFT = 8,
    D3DFVF_LASTBETA_UBYTE4 = 0x1000,
    D3DFVF_LASTBETA_D3DCOLOR = 0x8000,
};
// Size of texture coordinate set i: 0 two floats (the default), 1 three, 2 four, 3 one.
#define D3DFVF_TEXCOORDSIZE1(i) (3u << ((i) * 2 + 16))
#define D3DFVF_TEXCOORDSIZE3(i) (1u << ((i) * 2 + 16))
#define D3DFVF_TEXCOORDSIZE4(i) (2u << ((i) * 2 + 16))

enum D3DLIGHTTYPE : DWORD { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};

struct D3DLIGHT9 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    float Range;
    float Falloff;
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    float Theta;
    float Phi;
};

struct D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
};

struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

// The capability fields the engine reads.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps;
    DWORD Caps2;
    DWORD Caps3;
    DWORD PresentationIntervals;
    DWORD DevCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD MaxAnisotropy;
    DWORD MaxActiveLights;
    DWORD MaxSimultaneousTextures;
    DWORD MaxStreams;
    DWORD MaxPrimitiveCount;
    DWORD MaxVertexIndex;
    DWORD VertexShaderVersion;
    DWORD MaxVertexShaderConst;
    DWORD PixelShaderVersion;
    DWORD NumSimultaneousRTs;
};

struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    int64_t DriverVersion;
    DWORD VendorId;
    DWORD DeviceId;
    DWORD SubSysId;
    DWORD Revision;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

struct D3DLOCKED_RECT {
    int Pitch;
    void* pBits;
};

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    DWORD FVF;
};

struct D3DINDEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
};

class IDirect3D9;
class IDirect3DDevice9;
struct D3D9_DeviceState;
struct D3D9_Context;
struct D3D9_Attachment;
struct D3D9_TextureData;
struct D3D9_BufferData;

// Reference-counted base of the stand-in's objects (AddRef / Release as in COM).
class IUnknownStandIn {
public:
    uint32_t AddRef() { return ++mReferences; }
    uint32_t Release()
    {
        uint32_t left = --mReferences;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    IUnknownStandIn() = default;
    virtual ~IUnknownStandIn() = default;

private:
    IUnknownStandIn(const IUnknownStandIn&) = delete;
    IUnknownStandIn& operator=(const IUnknownStandIn&) = delete;

    uint32_t mReferences = 1;
};

class IDirect3DResource9 : public IUnknownStandIn {};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    virtual DWORD GetLevelCount() = 0;
    // Stand-in: the texture's data (device internal).
    virtual D3D9_TextureData* GetTextureData() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // Colour surfaces: the pixels in the surface format's byte order (B, G, R, A words for
    // the 32-bit formats), rows top-down. Render targets and the back buffer lock read-only,
    // on the device's thread. Depth surfaces cannot be locked.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
    // Stand-in: the surface as a framebuffer attachment, its GL object made on first use
    // (device internal, device thread only). False for a surface that cannot be attached.
    virtual bool GetAttachment(D3D9_Attachment* attachment) = 0;
};

// A 2D texture with its mip levels. Textures that are not render targets keep their pixels
// in memory (locked and written from any thread) and are uploaded when first drawn after a
// change. Render-target textures live in GL only.
class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    DWORD GetLevelCount() override;
    D3D9_TextureData* GetTextureData() override { return mData; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc);
    // The level's surface (a new reference).
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);

private:
    friend class IDirect3DDevice9;
    explicit IDirect3DTexture9(D3D9_TextureData* data) : mData(data) {}
    ~IDirect3DTexture9() override;

    D3D9_TextureData* mData;
};

// Vertex and index buffers keep their bytes in memory and reach GL when drawn after a change.
class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc);
    D3D9_BufferData* GetBufferData() { return mData; }

private:
    friend class IDirect3DDevice9;
    explicit IDirect3DVertexBuffer9(D3D9_BufferData* data) : mData(data) {}
    ~IDirect3DVertexBuffer9() override;

    D3D9_BufferData* mData;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
public:
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc);
    D3D9_BufferData* GetBufferData() { return mData; }

private:
    friend class IDirect3DDevice9;
    explicit IDirect3DIndexBuffer9(D3D9_BufferData* data) : mData(data) {}
    ~IDirect3DIndexBuffer9() override;

    D3D9_BufferData* mData;
};

class IDirect3D9 : public IUnknownStandIn {
public:
    UINT GetAdapterCount();
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format);
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode);
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
    // 2 and 4 samples are always there (OpenGL 3.3 guarantees 4); 8 and 16 once a device
    // has shown that its context supports them. Non-maskable and odd counts are not offered.
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels);
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);

private:
    friend IDirect3D9* Direct3DCreate9(UINT sdkVersion);
    IDirect3D9() = default;
    ~IDirect3D9() override;

    bool mVideoStarted = false;
};

IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// Performance-marker events: nothing is recorded; they only keep count of their nesting,
// which each answers (the level the begun event opened, the level left after an end).
int D3DPERF_BeginEvent(D3DCOLOR colour, const wchar_t* name);
int D3DPERF_EndEvent();
// The largest texture edge the GL driver takes (8192 before the first device).
UINT D3D9_GetMaxTextureSize();

// Test seam: when set, CreateDevice fails with this result (0: normal creation).
void D3D9_SetCreateDeviceFailure(HRESULT result);
// Test seam: the adapter's desktop mode and offered modes as on a display of this size (0 x 0:
// the display's own).
void D3D9_SetDesktopSize(UINT width, UINT height);

class IDirect3DDevice9 : public IUnknownStandIn {
public:
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters);
    HRESULT Present(const RECT* source, const RECT* dest, HWND overrideWindow, const void* dirtyRegion);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value);
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value);
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix);
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetMaterial(D3DMATERIAL9* material);
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT GetLight(DWORD index, D3DLIGHT9* light);
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT GetLightEnable(DWORD index, BOOL* enable);
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture);
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD* fvf);
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
    // The depth-stencil surface in use (a new reference); D3DERR_NOTFOUND without one.
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    // Render target 0 only; setting it makes the viewport cover the whole target.
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT SetScissorRect(const RECT* rect);
    HRESULT GetScissorRect(RECT* rect);

    // Resources. Levels 0 makes the full mip chain.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* sharedHandle);
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* sharedHandle);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              void* sharedHandle);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface, void* sharedHandle);
    // Copies between render targets, textures that are render targets and the back buffer,
    // or between depth surfaces (whole, filter NONE). Null rectangles mean whole surfaces.
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect,
                        D3DTEXTUREFILTERTYPE filter);
    // Fills a colour render-target surface or a part of it.
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour);

    // Drawing; only between BeginScene and EndScene.
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride);
    BOOL ShowCursor(BOOL show);
    HRESULT GetDeviceCaps(D3DCAPS9* caps);
    HRESULT GetDirect3D(IDirect3D9** direct3d);

    // Stand-in extensions.
    // Device loss as a driver reports it: presents fail with D3DERR_DEVICELOST, the test
    // answers D3DERR_DEVICELOST lostAnswers more times, then D3DERR_DEVICENOTRESET until
    // a successful Reset.
    void InjectDeviceLoss(int lostAnswers);
    // The next count resets fail with D3DERR_INVALIDCALL.
    void InjectResetFailures(int count);
    // Render-state calls that reached the device; presents done.
    uint32_t GetRenderStateCallCount() const;
    uint32_t GetPresentCount() const;
    // Makes the device's GL context current on the calling thread.
    void MakeCurrent();
    // The back buffer's GL framebuffer (drawing binds it as the default target).
    unsigned GetBackBufferFramebuffer() const;
    bool HasClipControl() const;
    // The present parameters the device runs with now.
    const D3DPRESENT_PARAMETERS& GetCurrentParameters() const;
    // Draws with a GLSL program of the caller instead of the fixed-function one (0 returns
    // to it). The program reads the vertex attributes at the locations below and its
    // samplers from texture units 0-7 (the stages' textures); it applies the device's
    // conventions through D3D9_GetShaderPrelude. The caller keeps the program.
    void SetShaderProgram(unsigned program);
    // Drops what the device knows of a program name (call when a program is linked anew).
    void ForgetShaderProgram(unsigned program);
    // Draw calls that reached GL since the device was created.
    uint32_t GetDrawCallCount() const;
    // The GL context the device and every resource it makes hold (see D3D9Internal.h); no
    // reference is added for the caller.
    D3D9_Context* GetContext() const;
    // A texture that takes the given pixels as its levels (one per level, each exactly
    // D3D9_LevelSize bytes; moved from only on success): an image loader's way to keep what it
    // decoded instead of copying it into a second, zero-filled set of levels.
    HRESULT CreateTextureFromLevels(UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    std::vector<std::vector<uint8_t>>* levels, IDirect3DTexture9** texture);

private:
    friend class IDirect3D9;
    HRESULT NewTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                       std::vector<std::vector<uint8_t>>* given, IDirect3DTexture9** texture);
    IDirect3DDevice9() = default;
    ~IDirect3DDevice9() override;

    D3D9_DeviceState* mState = nullptr;
};

// Pixel formats: block-compressed (DXT1-5), bytes per pixel of the others (0 when unknown),
// bytes per row of pixels (per row of 4 x 4 blocks when compressed) and per level.
bool D3D9_IsCompressed(D3DFORMAT format);
UINT D3D9_BytesPerPixel(D3DFORMAT format);
UINT D3D9_Pitch(D3DFORMAT format, UINT width);
UINT D3D9_LevelSize(D3DFORMAT format, UINT width, UINT height);
// Decodes one DXT1-5 level into width x height pixels of B, G, R, A bytes.
void D3D9_DecodeCompressed(D3DFORMAT format, const uint8_t* blocks, UINT width, UINT height, uint8_t* bgra);

// Vertex attribute locations of the device's programs.
enum {
    D3D9_ATTRIB_POSITION = 0,      // xyz, or xyz and rhw for pre-transformed vertices
    D3D9_ATTRIB_BLENDWEIGHT = 1,   // the float blend weights
    D3D9_ATTRIB_BLENDINDICES = 2,  // the four byte indices (0..255)
    D3D9_ATTRIB_NORMAL = 3,
    D3D9_ATTRIB_DIFFUSE = 4,       // D3DCOLOR as r, g, b, a in 0..1; white when absent
    D3D9_ATTRIB_SPECULAR = 5,
    D3D9_ATTRIB_TEXCOORD0 = 6,
    D3D9_ATTRIB_TEXCOORD1 = 7,
    D3D9_ATTRIB_PSIZE = 8,         // the point-size float (1 when absent)
    D3D9_ATTRIB_NUM = 9,
};

// GLSL (version 330 core, without the version line) that a caller's program puts after its
// "#version" line. It declares the uniforms the device sets before each draw and two
// functions: d3d_ClipPosition turns a Direct3D clip-space position (z 0..w, y up) into
// gl_Position with the device's top-down rows and Direct3D 9 pixel centres, and
// d3d_AlphaTest is false when the alpha test of the render states rejects an alpha.
const char* D3D9_GetShaderPrelude();
