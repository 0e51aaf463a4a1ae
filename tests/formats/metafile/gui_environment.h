#pragma once

// Text needs fonts, and fonts need a QGuiApplication: one for the whole test program, on
// the offscreen platform so that no display is needed.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

namespace metafile_test {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "metafile_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

}  // namespace metafile_test
