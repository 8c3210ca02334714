// Script command group 32: effect requests.
#include "QZSCmd/QZSCmd_EftReq.h"

#include "QZSCmd/Id/QZSCmdId_EftReq.h"

#include "QZSCmd/QZSCmdOperand.h"

#include <cstring>

#include "Action/Chr/Chr.h"
#include "Action/Stage/StageWater.h"
#include "Core/QZLPtr32.h"
#include "Effect/QZLEffect.h"
#include "Debug/QZLLogger.h"
#include "Effect/Program/EPRGBlur.h"
#include "Effect/Program/EPRGZan.h"
#include "Graphics/Model/QZLModel.h"
#include "Graphics/QZLMtxRoot.h"
#include "Utility/QZLMathFunction.h"
#include "Utility/QZLNumFunction.h"

namespace {

// Decodes one command from the script's code words, starts the effect, trail, blur or water wave
// it asks for and returns the address of the next command. The bone and trail commands read their
// operands, inline numbers and padded names first, so the next address is known even when a helper
// gives up because the character has no model. The helpers turn a bone name and offset into a
// world point or a bone reference, or fill a trail record from a block in script memory. Owned
// effects carry OwnerEndTest, the character's address and the action it had at the start.
typedef unsigned int Word;


// The zero vector of requests without a position or angles.
const D3DXVECTOR3 s_zero(0.0f, 0.0f, 0.0f);

// The bone reference of attached requests; effects copy it, and it lies in low memory.
MTXROOT_T s_boneRoot;

using namespace QZSCmdOperand;
// The text at p and the word after it (NUL-terminated, padded to whole words).
inline const char* Text(const Word* p)
{
    return reinterpret_cast<const char*>(p);
}
inline Word* SkipText(Word* p)
{
    // The extra word makes room for the NUL: "abc" has length 3 and takes 3 / 4 + 1 = 1 word,
    // while "abcd" takes 4 / 4 + 1 = 2, the second holding only the NUL and padding.
    return p + strlen(reinterpret_cast<const char*>(p)) / 4 + 1;
}

// Ends the command function with a null pointer in place of a next code address. The do-while form
// lets the macro stand as one statement before a semicolon.
#define QZSCMD_BAD_SUB()                                 \
    do {                                                 \
        QZL_ASSERT(0&&"スクリプトコマンドが不正です。"); \
        return nullptr;                                  \
    } while (0)

// On null the helpers below return without requesting anything, so a script may name a character
// that has no model.
QZL::Model* Model(uint32_t chr)
{
    return ChrModelOf(chr);
}

// The owner end test of character effects: the program head names the character.
uint32_t OwnerEndTest(void* head)
{
    // The callback takes an untyped pointer, so this wrapper restores the program head type that
    // the character code expects.
    return CHR_EffectCallback(static_cast<_EPRG_T*>(head));
}

// Effects keep this value from the moment they start; a character address that gives no record
// counts as action 0.
int32_t ActionId(uint32_t chr)
{
    const _CHR_T* c = QZL::PtrOf<_CHR_T>(chr);
    return c ? c->action : 0;
}

// Passes the number through a lookup that depends on the character. The bone and attached requests
// use it; the plain position requests hand their number on unchanged.
int Resolve(uint32_t chr, int32_t number)
{
    return EFT_ResolveChrEffectId(QZL::PtrOf<void>(chr), number);
}

// A resident file at (x, y, z) through a bone's world matrix.
void BonePoint(uint32_t chr, int32_t number, uint32_t flags, const D3DXVECTOR3& offset, const char* bone)
{
    QZL::Model* model = Model(chr);
    if (!model) {
        return;
    }
    // The matrix is sampled once and only the resulting point is passed on, with no bone
    // reference, so the effect stays where the bone was at the time of the request.
    const D3DXMATRIX world = model->GetBoneWorldMatrix(bone);
    D3DXVECTOR3 position;
    VEC3_Transform(&position, &world, &offset);
    EFT_ReqCommon(Resolve(chr, number), flags, &position, &s_zero, nullptr, nullptr, nullptr, nullptr, 0);
}

bool StartsWithY(const char* name)
{
    return name && name[0] == 'Y';
}

// A bone request: placed through the bone (turned when its name begins with "Y") and pointed
// along a row of the direction bone's matrix.
void BoneRequest(uint32_t chr, int32_t number, uint32_t flags, const D3DXVECTOR3& offset, int axis,
                 const D3DXVECTOR3* angles, const char* bone, const char* dirBone)
{
    QZL::Model* model = Model(chr);
    // An empty bone name cancels the whole request, as a missing model does.
    if (!model || !bone || !bone[0]) {
        return;
    }
    // Without a direction bone the request goes out with the zero vector as its direction.
    D3DXVECTOR3 direction = s_zero;
    if (dirBone) {
        D3DXMATRIX d = model->GetBoneWorldMatrix(dirBone);
        // Reverses the first row, the one that axis 0 picks below, so the direction points the
        // opposite way for these bones. Other axes are left alone. This has to come before the
        // optional turn, which mixes the rows.
        if (StartsWithY(dirBone) && axis == 0) {
            d._11 = -d._11;
            d._12 = -d._12;
            d._13 = -d._13;
            d._14 = -d._14;
        }
        if (angles) {
            D3DXMATRIX r;
            MTX_RotationYawPitchRoll(&r, angles);
            D3DXMATRIX turned;
            // With row vectors the left matrix acts first, so the angles turn within the bone's
            // own axes and not around the world's. The product goes to a separate matrix because d
            // is also an input.
            MTX_Multiply(&turned, &r, &d);
            d = turned;
        }
        // The row is one of the bone's own axes as seen in the world; axis 0 takes _11, _12 and
        // _13.
        MTX_GetRowVec(&direction, &d, axis);
    }
    D3DXMATRIX base = model->GetBoneWorldMatrix(bone);
    if (StartsWithY(bone)) {
        const D3DXVECTOR3 quarter(0.0f, -90.0f, 0.0f);
        D3DXMATRIX r;
        MTX_RotationYawPitchRoll(&r, &quarter);
        D3DXMATRIX turned;
        // The quarter turn is applied before the bone's matrix, so it turns the offset and the
        // matrix handed to the effect, but leaves the bone's own position unchanged.
        MTX_Multiply(&turned, &r, &base);
        base = turned;
    }
    D3DXVECTOR3 position;
    VEC3_Transform(&position, &base, &offset);
    // Bits 0, 1 and 6 lie outside the mask 0xffbc, as do bits 16 and up. Flags 0x43 therefore give
    // an effect without an owner, while 0x04 or 0x47 ties it to the character.
    const bool owned = (flags & QZSCMD_EFT_OWNER_MASK) != 0;
    EFT_ReqCommonDir(Resolve(chr, number), flags, &position, &direction, &base, nullptr,
                     owned ? OwnerEndTest : nullptr, owned ? QZL::PtrOf<void>(chr) : nullptr,
                     owned ? ActionId(chr) : 0);
}

// An effect that follows the bone and ends with its owner.
void Attached(uint32_t chr, int32_t number, uint32_t flags, const D3DXVECTOR3& offset, const char* bone)
{
    QZL::Model* model = Model(chr);
    if (!model) {
        return;
    }
    // The shared reference is refilled on each call, which works only because the effect takes its
    // own copy during the request.
    MTXROOT_SetBone(&s_boneRoot, model, bone);
    // The offset stays in the bone's space here, since the bone reference does the placing. The
    // end test is passed whatever the flags say, unlike in BoneRequest.
    EFT_ReqCommon(Resolve(chr, number), flags, &offset, &s_zero, nullptr, &s_boneRoot, OwnerEndTest,
                  QZL::PtrOf<void>(chr), ActionId(chr));
}

// Mode and override words after a trail's bone name: mode 1 gives four words for the head's
// delay, fade-in, life and fade-out; mode 2 also two for the trail's segments and points per
// frame.
struct Override {
    int32_t mode;
    int32_t head[4];
    int32_t program[2];
};

// Returns the address after the words used: mode 1 takes five words, mode 2 seven, and other modes
// just the mode word itself. The count must match the script exactly, or the next command is read
// from the wrong place.
Word* ReadOverride(Word* p, Override* o)
{
    memset(o, 0, sizeof(*o));
    o->mode = LoadI(p++);
    if (o->mode == 1 || o->mode == 2) {
        for (int32_t& w : o->head) {
            w = LoadI(p++);
        }
    }
    if (o->mode == 2) {
        for (int32_t& w : o->program) {
            w = LoadI(p++);
        }
    }
    return p;
}

// Modes other than 1 and 2 leave the values from the trail's block as they are; mode 1 leaves
// segments and subdiv alone.
void ApplyOverride(const Override& o, _EPRGPARAM_T* head, int32_t* segments, int32_t* subdiv)
{
    if (o.mode == 1 || o.mode == 2) {
        head->delay = o.head[0];
        head->fadeIn = o.head[1];
        head->life = o.head[2];
        head->fadeOut = o.head[3];
    }
    if (o.mode == 2) {
        *segments = o.program[0];
        *subdiv = o.program[1];
    }
}

const uint8_t* CodeBlock(QZS_T* pQzs, uint32_t offset)
{
    // The offset counts bytes from the address in the script's base register, so blocks are found
    // relative to that base and not to the current command.
    return QZL::PtrOf<uint8_t>(pQzs->pReg.Get()->r[SREG0_BASE] + offset);
}

// The owner's end test on a started trail.
void Own(_EPRG_T* prog, uint32_t chr)
{
    // A trail request can yield no program, and then there is nothing to tie.
    if (!prog) {
        return;
    }
    EPRG_SetCallback(prog, OwnerEndTest, QZL::PtrOf<void>(chr));
    prog->value = ActionId(chr);
}

// Block words: 0-10 head, 11-13 program words, 14-16 drift, 17-19 pinch and the texture
// scales, 20 the point count, then per point an offset (3 words) and a colour.
void PolygonTrail(QZS_T* pQzs, uint32_t chr, uint32_t offset, const char* bone, const Override& o)
{
    QZL::Model* model = Model(chr);
    if (!model) {
        return;
    }
    const uint8_t* block = CodeBlock(pQzs, offset);
    _EPRGZANPLUPARAM_T record;
    // Points beyond the block's count keep these zeros.
    memset(&record, 0, sizeof(record));
    // The copies are raw, so the record's fields must keep the order and sizes of the block's
    // words. Byte positions are word numbers times four: word 11 starts at 44, word 14 at 56, word
    // 17 at 68.
    memcpy(&record.head, block, sizeof(_EPRGPARAM_T));
    memcpy(&record.zpFlags, block + 44, 12);
    memcpy(&record.move, block + 56, 12);
    memcpy(&record.pinch, block + 68, 12);
    // A block holds at most four points.
    const int32_t count = NUM_ClampInt(LoadI(block + 80), 0, EPRGZANPLU_TRACK_MAX);
    // Each point takes 16 bytes, so point 0 starts at byte 84 and point 1 at 100. All points hang
    // on the same bone and differ in offset and colour. The clamp on count keeps the loop inside
    // the record's arrays.
    for (int i = 0; i < count; ++i) {
        const uint8_t* point = block + 84 + i * 16;
        MTXROOT_SetBone(&record.roots[i], model, bone);
        record.offsets[i] = LoadV(point);
        record.colours[i] = LoadU(point + 12);
    }
    // Must follow the copies from the block, which would otherwise overwrite the script's values.
    ApplyOverride(o, &record.head, &record.segments, &record.subdiv);
    _EPRGZANPLU_T* prog = EPRGZANPLU_Req(&record);
    Own(prog ? &prog->head : nullptr, chr);
}

// Block words: 0-10 head, 11-13 program words, 14-17 widths and colours, 18-20 drift, 21-24
// two pairs of floats, 25-27 the point's offset from the bone.
void BillboardTrail(QZS_T* pQzs, uint32_t chr, uint32_t offset, const char* bone, const Override& o)
{
    QZL::Model* model = Model(chr);
    if (!model) {
        return;
    }
    const uint8_t* block = CodeBlock(pQzs, offset);
    _EPRGZANBBDPARAM_T record;
    memset(&record, 0, sizeof(record));
    memcpy(&record.head, block, sizeof(_EPRGPARAM_T));
    memcpy(&record.zbFlags, block + 44, 12);
    MTXROOT_SetBone(&record.root, model, bone);
    // Word 25 of the block, at byte 100; the block's order differs from the order in which the
    // fields are filled here.
    record.offset = LoadV(block + 100);
    memcpy(&record.headWidth, block + 56, 16);
    record.move = LoadV(block + 72);
    memcpy(record.reserved, block + 84, 16);
    ApplyOverride(o, &record.head, &record.segments, &record.subdiv);
    _EPRGZANBBD_T* prog = EPRGZANBBD_Req(&record);
    Own(prog ? &prog->head : nullptr, chr);
}

}  // namespace

unsigned int* QZSCmd_EftReq(QZS_T* pQzs, SREG_T* pReg, SREGSUB_T*, unsigned int* pc)
{
    Word* a;
    Word* b;
    Word* c;
    Word* d;
    Word* p;
    switch (Sub(pc)) {
    case QZSCMD_EFTREQ_REQ: {
        p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        p = QZS_GetOperand(pQzs, pReg, &c, p);
        const D3DXVECTOR3 position(LoadF(a), LoadF(b), LoadF(c));
        // Number and flags are inline words after the three coordinate operands, hence the step of
        // two on return.
        EFT_ReqCommon(LoadI(p), LoadU(p + 1), &position, &s_zero, nullptr, nullptr, nullptr, nullptr, 0);
        return p + 2;
    }
    case QZSCMD_EFTREQ_REQR: {
        p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        Word* x;
        Word* y;
        Word* z;
        p = QZS_GetOperand(pQzs, pReg, &x, p);
        p = QZS_GetOperand(pQzs, pReg, &y, p);
        p = QZS_GetOperand(pQzs, pReg, &z, p);
        const D3DXVECTOR3 position(LoadF(x), LoadF(y), LoadF(z));
        // Here number and flags are operands too, so no inline words remain to be skipped.
        EFT_ReqCommon(LoadI(a), LoadU(b), &position, &s_zero, nullptr, nullptr, nullptr, nullptr, 0);
        return p;
    }
    case QZSCMD_EFTREQ_BONE: {
        p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const uint32_t chr = LoadU(a);
        const int32_t number = LoadI(p);
        const uint32_t flags = LoadU(p + 1);
        const D3DXVECTOR3 offset = LoadV(p + 2);
        const char* bone = Text(p + 5);
        p = SkipText(p + 5);
        BonePoint(chr, number, flags, offset, bone);
        return p;
    }
    case QZSCMD_EFTREQ_BONEV: {
        p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const uint32_t chr = LoadU(a);
        // The operand names the vector's three floats, as the vector group's operands do.
        const D3DXVECTOR3 offset = b ? LoadV(b) : s_zero;
        const int32_t number = LoadI(p);
        const uint32_t flags = LoadU(p + 1);
        const char* bone = Text(p + 2);
        p = SkipText(p + 2);
        BonePoint(chr, number, flags, offset, bone);
        return p;
    }
    case QZSCMD_EFTREQ_BONEREQ:
    case QZSCMD_EFTREQ_BONEDIR:
    case QZSCMD_EFTREQ_BONEDIRR: {
        const uint32_t sub = Sub(pc);
        p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const uint32_t chr = LoadU(a);
        const int32_t number = LoadI(p);
        const uint32_t flags = LoadU(p + 1);
        const D3DXVECTOR3 offset = LoadV(p + 2);
        p += 5;
        int axis = 0;
        D3DXVECTOR3 angles;
        const D3DXVECTOR3* turn = nullptr;
        // Relies on the order of the command ids: BONEREQ must lie below BONEDIR, and BONEDIRR
        // above it. The same test decides below whether a second bone name follows.
        if (sub >= QZSCMD_EFTREQ_BONEDIR) {
            axis = LoadI(p++);
        }
        if (sub == QZSCMD_EFTREQ_BONEDIRR) {
            angles = LoadV(p);
            // angles lives outside this block so that the pointer is still valid when BoneRequest
            // runs.
            turn = &angles;
            p += 3;
        }
        const char* bone = Text(p);
        p = SkipText(p);
        const char* dirBone = nullptr;
        if (sub >= QZSCMD_EFTREQ_BONEDIR) {
            dirBone = Text(p);
            p = SkipText(p);
        }
        BoneRequest(chr, number, flags, offset, axis, turn, bone, dirBone);
        return p;
    }
    case QZSCMD_EFTREQ_ATTACH:
    case QZSCMD_EFTREQ_ATTACHP: {
        const uint32_t sub = Sub(pc);
        p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const uint32_t chr = LoadU(a);
        const int32_t number = LoadI(p);
        const uint32_t flags = LoadU(p + 1);
        p += 2;
        D3DXVECTOR3 offset = s_zero;
        if (sub == QZSCMD_EFTREQ_ATTACHP) {
            offset = LoadV(p);
            p += 3;
        }
        const char* bone = Text(p);
        p = SkipText(p);
        Attached(chr, number, flags, offset, bone);
        return p;
    }
    case QZSCMD_EFTREQ_ZANPLU:
    case QZSCMD_EFTREQ_ZANBBD: {
        const uint32_t sub = Sub(pc);
        p = QZS_GetOperand(pQzs, pReg, &a, pc);
        const uint32_t chr = LoadU(a);
        const uint32_t offset = LoadU(p++);
        const char* bone = Text(p);
        p = SkipText(p);
        Override o;
        p = ReadOverride(p, &o);
        // A zero character starts no trail, but its name and override words have already been
        // read, so the script goes on at the right word.
        if (chr) {
            if (sub == QZSCMD_EFTREQ_ZANPLU) {
                PolygonTrail(pQzs, chr, offset, bone, o);
            } else {
                BillboardTrail(pQzs, chr, offset, bone, o);
            }
        }
        return p;
    }
    case QZSCMD_EFTREQ_BLUR:
        // The parameters are read in place from script memory; the command is its own word plus
        // one offset word.
        EPRGBLUR_Req(reinterpret_cast<const _EPRGBLURPARAM_T*>(CodeBlock(pQzs, LoadU(pc + 1))));
        return pc + 2;
    case QZSCMD_EFTREQ_WAVE: {
        p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        p = QZS_GetOperand(pQzs, pReg, &c, p);
        p = QZS_GetOperand(pQzs, pReg, &d, p);
        const D3DXVECTOR3 point(LoadF(a), LoadF(b), LoadF(c));
        STGWATER_AddWave(&point, LoadF(d));
        return p;
    }
    case QZSCMD_EFTREQ_WAVEBONE: {
        p = QZS_GetOperand2(pQzs, pReg, &a, &b, pc);
        const uint32_t chr = LoadU(a);
        const float strength = LoadF(b);
        const D3DXVECTOR3 offset = LoadV(p);
        const char* bone = Text(p + 3);
        // The end of the name is found before the model is tested, so a character without a model
        // adds no wave and the script still continues correctly.
        p = SkipText(p + 3);
        QZL::Model* model = Model(chr);
        if (model) {
            const D3DXMATRIX world = model->GetBoneWorldMatrix(bone);
            D3DXVECTOR3 point;
            VEC3_Transform(&point, &world, &offset);
            STGWATER_AddWave(&point, strength);
        }
        return p;
    }
    default:
        QZSCMD_BAD_SUB();
    }
}
