/*
 * Checks the short tool runs that return JSON, such as specs and probe: how output is parsed,
 * which error text wins, and how the package is located. Each test scripts the fake camera tool,
 * calls a command and compares the answer or the rejection text. The lookup tests change the
 * package's environment variable or add a downloaded package, then use the argument log to see
 * whether the overridden package ran.
 */
#include "fxkit/studio_fixture.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace {
using ToolRuns = Studio;
}

TEST_F(ToolRuns, SpecsAndProbePassTheExecutablesJsonThrough) {
    // Blank lines and spaces around the JSON value are accepted.
    camera().play({{"specs", {{"steps", {{{"out", "\n  {\"looks\": [\"a\", \"b\"]}\n\n"}}}}}},
                   {"info", {{"steps", {{{"out", "{\"width\":1920,\"fps\":29.97}"}}}}}}});
    auto specs = call("zc_specs");
    ASSERT_TRUE(specs.ok()) << specs.error();
    EXPECT_EQ(*specs, Json::parse(R"({"looks": ["a", "b"]})"));
    // The space and the semicolon must arrive inside one argument, which holds only if no shell
    // splits the command line.
    auto info = call("zc_probe", {{"path", "/clips/a b; c.mov"}});
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ((*info)["width"], 1920);
    EXPECT_EQ(camera().runs(), (std::vector<std::vector<std::string>>{{"specs"}, {"info", "/clips/a b; c.mov"}}));
}

TEST_F(ToolRuns, OutputThatIsNotOneJsonValueFailsWithTheReadersText) {
    const struct { const char* what; const char* out; const char* text; } cases[] = {
        {"empty", "", "parse error at line 1, column 1"},
        {"blank", "  \n ", "parse error at line 1, column 1"},
        {"two objects", "{\"a\":1}\n{\"b\":2}\n", "parse error at line 2, column 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        camera().play({{"specs", {{"steps", {{{"out", c.out}}}}}}});
        EXPECT_THAT(rejection_of("zc_specs"), HasSubstr(c.text));
    }
}

TEST_F(ToolRuns, TheFirstErrorLineFailsARunBeforeItsExitStatus) {
    // Here the first error line wins, unlike in a render, where the last one does, and it fails
    // the run even at exit 0 with JSON after it. "error " with nothing behind it gives an empty
    // message. With no error line, a nonzero exit or a signal reports stderr unchanged, including
    // its final newline.
    const struct { const char* what; Json play; const char* text; } cases[] = {
        {"first of two, exit 0", {{"steps", {{{"out", "warn x\nerror first\nerror second\n{}"}}}}}, "first"},
        {"prefix alone", {{"steps", {{{"out", "error \n"}}}}, {"exit", 2}}, ""},
        {"CR before LF", {{"steps", {{{"out", "error crlf\r\n"}}}}}, "crlf"},
        {"exit 3", {{"steps", {{{"err", "boom\n"}}}}, {"exit", 3}}, "renderizador saiu com erro: boom\n"},
        {"killed", {{"steps", {{{"err", "half"}}}}, {"signal", 9}}, "renderizador saiu com erro: half"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        camera().play({{"specs", c.play}});
        EXPECT_EQ(rejection_of("zc_specs"), c.text);
    }
    // None of these is an error line: the prefix must start the line, be in lower case and be
    // followed by a blank. The helper is called directly because this text is not JSON and a
    // command would fail on parsing it.
    camera().play({{"specs", {{"steps", {{{"out", " error x\nERROR y\nerror"}}}}}}});
    EXPECT_EQ(fxkit::fx_run_helper(products::zyrncamera, {"specs"}).value(), " error x\nERROR y\nerror");
}

TEST_F(ToolRuns, AMissingPackageOrExecutableFailsBeforeAnythingStarts) {
    {
        // A null value removes the override, so no package can be found. Each block scopes its own
        // setting to keep the three cases apart.
        ScopedEnv none("ZRT_ZYRNCAMERA_PAYLOAD", nullptr);
        EXPECT_EQ(rejection_of("zc_specs"), "Baixe o Dovedu Zud primeiro (botão Instalar).");
        EXPECT_EQ(rejection_of("zc_render", {{"path", "/a.mov"}, {"params", "{}"}, {"sets", Json::array()},
                                            {"out", "/o.mp4"}, {"format", "mp4"}}),
                  "Baixe o Dovedu Zud primeiro (botão Instalar).");
        EXPECT_FALSE(fs::exists(data() / "ZyrnCamera/work/render.json")) << "nothing written before the lookup";
    }
    // A package folder that exists but lacks the executable gets its own message, distinct from
    // having no package.
    fs::create_directories(temp("empty"));
    {
        ScopedEnv empty("ZRT_ZYRNCAMERA_PAYLOAD", temp("empty").c_str());
        EXPECT_EQ(rejection_of("zc_probe", {{"path", "/a.mov"}}), "pacote do Dovedu Zud incompleto: falta o renderizador");
    }
    // A directory bearing the executable's name gets past the presence check and fails only when
    // it is started, which reaches the third message.
    fs::create_directories(temp("folder/zcrender"));
    {
        ScopedEnv folder("ZRT_ZYRNCAMERA_PAYLOAD", temp("folder").c_str());
        EXPECT_THAT(rejection_of("zc_specs"), StartsWith("não consegui rodar o renderizador: "));
    }
    EXPECT_FALSE(fs::exists(camera().folder() / "args.log"));
}

TEST_F(ToolRuns, ADownloadedPackageComesBeforeTheOverride) {
    // The variable named here is a spare one, so the camera override stays in force and both
    // packages are available. Only the order of the lookup decides which one answers.
    FakeToolPackage downloaded(data() / "downloads/zyrncamera/1.4.0", "zcrender", "ZRT_UNUSED_PAYLOAD");
    downloaded.play({{"specs", {{"steps", {{{"out", "{\"from\":\"download\"}"}}}}}}});
    auto specs = call("zc_specs");
    ASSERT_TRUE(specs.ok()) << specs.error();
    EXPECT_EQ((*specs)["from"], "download");
    EXPECT_FALSE(fs::exists(camera().folder() / "args.log"));
}
