// Running assembled scripts in tests: images in the system area, tasks on a fresh task
// ring, one-frame steps at 60 Hz and game speed 1.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/QZLMemory.h"
#include "GameObject/QZLTask.h"
#include "Graphics/GLDXTimer.h"
#include "QZS/QZS.h"
#include "QZSCmd/QZSCmd.h"
#include "QzsAsm.h"
#include "TestLog.h"
#include "Utility/QZLGameTime.h"

namespace QzsTest {

inline float AsFloat(uint32_t w)
{
    float f;
    memcpy(&f, &w, 4);
    return f;
}

// Script tasks still in the ring go with their state.
inline void ReleaseScriptTasks()
{
    TSK_T* marker = TSK_GetMarker(0);
    for (TSK_T* node = marker->next; node != marker;) {
        TSK_T* next = node->next;
        if (node->callback.Get() == QZS_TaskCallback) {
            QZSTSK_T* task = reinterpret_cast<QZSTSK_T*>(node);
            TSK_Unlink(node);
            QZS_Release(&task->qzs);
            QZL::Memory::Allocater::Free(task, QZL::Memory::AREA_TYPE_SYS);
        }
        node = next;
    }
}

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        TSK_Init();
        QZSCmd_Init();
        GLDX_SetTimerVSync(true);  // every frame is one 60 Hz frame
        QZL::GameTime::GetInstance()->ResetSpeed();
    }

    void TearDown() override
    {
        ReleaseScriptTasks();
        for (void* image : mImages) {
            QZL::Memory::Allocater::Free(image, QZL::Memory::AREA_TYPE_SYS);
        }
        mImages.clear();
        GLDX_SetTimerVSync(false);
        QZL::GameTime::GetInstance()->ResetSpeed();
    }

    // Assembles a script into the system area; null (and a test failure) when it does not
    // assemble.
    unsigned int* Build(const std::string& source)
    {
        qzsasm::Result result = qzsasm::Assemble(source);
        EXPECT_TRUE(result.ok) << result.ErrorText();
        if (!result.ok) {
            return nullptr;
        }
        mLabels = result.labels;
        void* image = QZL::Memory::Allocater::Malloc(result.code.size(), QZL::Memory::AREA_TYPE_SYS);
        memcpy(image, result.code.data(), result.code.size());
        mImages.push_back(image);
        return static_cast<unsigned int*>(image);
    }

    // Builds and starts a script after a marker (not yet stepped).
    QZSTSK_T* Start(const std::string& source, int marker = 0)
    {
        unsigned int* image = Build(source);
        return image ? QZS_ReqStartNext(image, 0, marker) : nullptr;
    }

    uint32_t Label(const std::string& name) const
    {
        for (const qzsasm::Label& l : mLabels) {
            if (l.name == name) return l.offset;
        }
        ADD_FAILURE() << "no label " << name;
        return 0;
    }

    static void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            TSK_ExecAll(true);
        }
    }

    static uint32_t& Reg(QZSTSK_T* task, int thread, int reg) { return task->qzs.pReg.Get()[thread].r[reg]; }
    static uint32_t& Shared(QZSTSK_T* task, int word) { return task->qzs.pReg.Get()[0].r[word]; }
    static uint32_t& Work(QZSTSK_T* task, int word) { return task->qzs.pWork.Get()[word]; }
    static int32_t WorkI(QZSTSK_T* task, int word) { return static_cast<int32_t>(Work(task, word)); }
    static float WorkF(QZSTSK_T* task, int word) { return AsFloat(Work(task, word)); }
    static const char* WorkText(QZSTSK_T* task, int word) { return reinterpret_cast<const char*>(&Work(task, word)); }

    // True while the task is linked in the ring.
    static bool InRing(const QZSTSK_T* task)
    {
        TSK_T* marker = TSK_GetMarker(0);
        for (TSK_T* node = marker->next; node != marker; node = node->next) {
            if (node == &task->tsk) return true;
        }
        return false;
    }

    std::vector<void*> mImages;
    std::vector<qzsasm::Label> mLabels;
};

}  // namespace QzsTest
