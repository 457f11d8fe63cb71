// What the window tests share: the application on the offscreen platform, a
// folder standing in for the executable's, boxes answered by the test, and a
// stand-in codec that copies its input to its output.
#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Unit_FormMainPellmar.h"
#include "Unit_PellmarDialogs.h"
#include "pellmar/numbers.h"

namespace pellmar::testing {

namespace fs = std::filesystem;

inline void EnsureApplication() {
    static int argc = 1;
    static char name[] = "pellmar_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    (void)application;
}

class FakeDialogs : public TPellmarDialogs {
public:
    void ShowError(const std::string& text) override {
        errors.push_back(text);
        shown.push_back("error");
    }
    void ShowReport(const TBatchReport& report) override {
        reports.push_back(report);
        shown.push_back("report");
    }
    bool Confirm(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    std::optional<std::string> ChooseFolder(const std::string& start, bool allowCreate) override {
        choosers.emplace_back(start, allowCreate);
        return chosen;
    }

    std::vector<std::string> errors;
    std::vector<TBatchReport> reports;
    std::vector<std::string> shown;  // the kinds of box, in order
    std::vector<std::string> questions;
    bool answer = true;
    std::vector<std::pair<std::string, bool>> choosers;
    std::optional<std::string> chosen;
};

inline void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A folder of its own per test, holding the executable's name "Pellmar".
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        separator_ = platform::DecimalSeparator();
        platform::SetDecimalSeparator('.');
        dir_ = fs::temp_directory_path() / ("pellmar_window_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        platform::SetDecimalSeparator(separator_);
        fs::remove_all(dir_);
    }

    TJpeg2000Utility::TEnvironment Environment() const {
        return {(dir_ / "Pellmar").string(), [] { return platform::TLocalTime{2026, 12, 12, 14, 30, 0, 123}; }};
    }
    std::string Dir() const { return dir_.string(); }
    fs::path IniPath() const { return dir_ / "Pellmar.ini"; }

    // A codec that logs its arguments, one run per line, and copies -i to -o.
    void InstallCodec() const {
        const fs::path codec = dir_ / "tuvik";
        WriteFile(codec, "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/codec.log\"\ncp \"$2\" \"$4\"\n");
        fs::permissions(codec, fs::perms::owner_all);
    }
    std::size_t CodecRuns() const {
        std::ifstream log(dir_ / "codec.log");
        std::size_t lines = 0;
        for (std::string line; std::getline(log, line);) ++lines;
        return lines;
    }

    fs::path dir_;
    char separator_ = '.';
};

}  // namespace pellmar::testing
