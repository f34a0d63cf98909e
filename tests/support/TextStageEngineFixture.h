#pragma once

// An engine with a real stage (StageEngineFixture) whose text draws in the installed IPA
// Gothic, for the tests that look at typed text; the system services go back after each test.

#include <memory>

#include "shell/SystemServices.h"
#include "support/IpaGothicCatalog.h"
#include "support/StageEngineFixture.h"

class TextStageEngineFixture : public StageEngineFixture {
protected:
    TextStageEngineFixture(int width, int height) : StageEngineFixture(width, height) {}

    void SetUp() override {
        previousServices = GetSystemServices();
        SystemServices services = previousServices;
        services.fonts = std::make_shared<IpaGothicCatalog>();
        SetSystemServices(services);
        StageEngineFixture::SetUp();
    }
    void TearDown() override {
        StageEngineFixture::TearDown();
        SetSystemServices(previousServices);
    }

private:
    SystemServices previousServices;
};
