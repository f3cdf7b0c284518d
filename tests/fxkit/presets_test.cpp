/*
 * Tests the presets of the effect tools: the rule for their names, the check of their JSON, and
 * the commands that save, list, delete, import and export them. Saving and importing run the check
 * and the name rule before a file is written to the tool's `presets` folder, while export writes
 * the text as given. File dialogs are replaced by scripted answers, which have to be set before
 * the command that opens the dialog.
 */
#include "fxkit/studio_fixture.h"
#include "services/dialogs.h"

#include <gmock/gmock.h>

using namespace zrt;
using namespace zrt::testing;
namespace fs = std::filesystem;

namespace {

using Presets = Studio;

const std::string blob_preset = R"({"format":"hvk-zyrnblob-preset","version":1,"look":"Neon","size":3})";
const std::string camera_preset = R"({"format":"hvk-zyrncamera-preset","version":1,"look":"VHS"})";
constexpr const char* name_text = "Nome de preset inválido (use letras, números, espaço, - e _).";

// Works on whole strings so that a character of several bytes, such as "é", is repeated intact.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Keeps the order of the list, so the callers can check its sorting too.
std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item["name"]);
    return out;
}

}  // namespace

TEST(PresetName, KeepsUnicodeLettersAndNumbersAndSixMarksWithinSixtyBytes) {
    // Characters outside the rule are dropped, not replaced: taking out the emoji leaves the
    // blanks on both sides of it, hence two in "festa  x". Unicode blanks at the ends are trimmed
    // like plain ones. A null `stored` marks a name of which nothing is left, and that is an
    // error.
    const struct { std::string name; const char* stored; } cases[] = {
        {"  Noite azul \t", "Noite azul"},
        {"a/b:c", "abc"},
        {"Café (v2) - final_1.5", "Café (v2) - final_1.5"},
        {"Ночь 東京 ٣ Ⅻ ½", "Ночь 東京 ٣ Ⅻ ½"},
        {"festa! 🎉 \"x\"?", "festa  x"},
        {"\u3000\u00a0Zen\u2003", "Zen"},
        {"!!!", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = fxkit::fx_preset_name(c.name);
        if (c.stored) {
            ASSERT_TRUE(stored.ok()) << stored.error();
            EXPECT_EQ(*stored, c.stored);
        } else {
            EXPECT_EQ(stored.error(), name_text);
        }
    }
    // "é" takes two bytes, so 30 of them just fit and 31 do not. A name that is too long is
    // refused, not shortened.
    EXPECT_EQ(fxkit::fx_preset_name(repeat("é", 30)).value(), repeat("é", 30)) << "60 bytes pass";
    EXPECT_EQ(fxkit::fx_preset_name(repeat("é", 31)).error(), name_text) << "62 bytes do not";
}

TEST_F(Presets, TheCheckWantsTheToolsFormatThenVersionOne) {
    // The format is judged first, so a preset with neither a format nor a good version gets the
    // message about the format. The version must be the integer 1: 1.0, "1" and a missing value
    // are refused like a newer one.
    const struct { const char* what; const char* json; const char* text; } cases[] = {
        {"good", R"({"format":"hvk-zyrnblob-preset","version":1})", nullptr},
        {"version 1.0", R"({"format":"hvk-zyrnblob-preset","version":1.0})", "Preset de uma versão mais nova do Blob."},
        {"version 2", R"({"format":"hvk-zyrnblob-preset","version":2})", "Preset de uma versão mais nova do Blob."},
        {"version \"1\"", R"({"format":"hvk-zyrnblob-preset","version":"1"})", "Preset de uma versão mais nova do Blob."},
        {"no version", R"({"format":"hvk-zyrnblob-preset"})", "Preset de uma versão mais nova do Blob."},
        {"no format, bad version", R"({"version":2})", "Arquivo não é um preset do Blob."},
        {"another tool's", R"({"format":"hvk-zyrncamera-preset","version":1})", "Arquivo não é um preset do Blob."},
        {"not an object", R"([1])", "Arquivo não é um preset do Blob."},
        {"not JSON", "{nope", "Arquivo não é um preset do Blob."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto checked = fxkit::fx_check_preset(products::zyrnblob, c.json);
        if (c.text)
            EXPECT_EQ(checked.error(), c.text);
        else
            EXPECT_TRUE(checked.ok()) << checked.error();
    }
}

TEST_F(Presets, SaveListAndDeleteThroughTheCommands) {
    fs::path dir = data() / "ZyrnBlob/presets";
    EXPECT_EQ(rejection_of("zb_preset_save", {{"name", "!!!"}, {"json", "{nope"}}), "Arquivo não é um preset do Blob.")
        << "the JSON is judged before the name";
    EXPECT_EQ(rejection_of("zb_preset_save", {{"name", "!!!"}, {"json", blob_preset}}), name_text);
    // `is_empty` throws for a missing folder, so this also requires the folder to exist although
    // nothing has been saved yet.
    EXPECT_TRUE(fs::is_empty(dir)) << "a refused save leaves the folder as it was";

    // "<resolved>" is what `rejection_of` gives for a call that succeeds. The name goes through
    // the rule on the way, so " a/b:c " is stored as abc.
    ASSERT_EQ(rejection_of("zb_preset_save", {{"name", " a/b:c "}, {"json", blob_preset}}), "<resolved>");
    EXPECT_EQ(read_text(dir / "abc.json"), blob_preset) << "stored byte for byte";
    ASSERT_EQ(rejection_of("zb_preset_save", {{"name", "abc"}, {"json", blob_preset + " "}}), "<resolved>");
    EXPECT_EQ(read_text(dir / "abc.json"), blob_preset + " ") << "an existing preset is replaced";

    // A preset needs the exact ending ".json", so upper.JSON and old.json.bak are left out of the
    // list. Just that last ending is removed for the name, which makes x.y out of x.y.json.
    for (const char* file : {"Zeta.json", "alfa.json", "Beta.json", "x.y.json", "upper.JSON", "old.json.bak"})
        write_text(dir / file, blob_preset);
    // Text that isn't UTF-8 and a folder with a fitting name are skipped without failing the whole
    // list.
    write_text(dir / "bad.json", "\xff\xfe");
    fs::create_directories(dir / "folder.json");
    auto list = call("zb_presets");
    ASSERT_TRUE(list.ok()) << list.error();
    // The order ignores case: by bytes alone, Beta and Zeta would come before abc.
    EXPECT_EQ(names(*list), (std::vector<std::string>{"abc", "alfa", "Beta", "x.y", "Zeta"}));
    EXPECT_EQ((*list)[0], (Json{{"name", "abc"}, {"json", blob_preset + " "}}));
    // Keys keep the order in which they were added, as sorting would put `json` first.
    EXPECT_EQ((*list)[0].begin().key(), "name");

    ASSERT_EQ(rejection_of("zb_preset_delete", {{"name", "Beta"}}), "<resolved>");
    EXPECT_FALSE(fs::exists(dir / "Beta.json"));
    EXPECT_EQ(rejection_of("zb_preset_delete", {{"name", "Beta"}}), "No such file or directory");
    // Deleting applies the name rule too, so a name without one usable character is refused before
    // any file is looked for.
    EXPECT_EQ(rejection_of("zb_preset_delete", {{"name", "?"}}), name_text);
    EXPECT_EQ(names(call("zc_presets").value()), std::vector<std::string>{}) << "each tool has its own folder";
}

TEST_F(Presets, ImportTakesTheNameInsideOrTheFileNameAndRefusesWhatTheRuleEmpties) {
    fs::path dir = data() / "ZyrnBlob/presets";
    // Plays one import from start to end: writes the file, scripts the dialog to choose it, then
    // runs the command. The answer is the name under which the preset was stored.
    auto import_file = [&](const std::string& file, const std::string& text) {
        write_text(temp(file), text);
        services::dialogs::script_answers_for_tests({temp(file).string()});
        return call("zb_preset_import");
    };
    // A blank or missing name inside the JSON falls back to the file name without its last ending.
    // A name that is present goes through the rule, which takes the mark off "Que festa!".
    const struct { const char* what; const char* file; std::string json; const char* answer; } cases[] = {
        {"blank name", "Festa.json", R"({"format":"hvk-zyrnblob-preset","version":1,"name":"   "})", "Festa"},
        {"no name", "Sem nome.preset.json", R"({"format":"hvk-zyrnblob-preset","version":1})", "Sem nome.preset"},
        {"a sentence", "x.json", R"({"format":"hvk-zyrnblob-preset","version":1,"name":"Que festa!"})", "Que festa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = import_file(c.file, c.json);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(*answer, c.answer);
        // The text is saved as it was read: the name inside it is not rewritten to match the
        // cleaned one.
        EXPECT_EQ(read_text(dir / (std::string(c.answer) + ".json")), c.json);
    }
    auto before = names(call("zb_presets").value());
    auto only_marks = import_file("Marks.json", R"({"format":"hvk-zyrnblob-preset","version":1,"name":"???"})");
    EXPECT_EQ(only_marks.error(), name_text) << "the file name is not tried instead";
    auto other_tool = import_file("Cam.json", camera_preset);
    EXPECT_EQ(other_tool.error(), "Arquivo não é um preset do Blob.");
    // A null answer stands for a dialog closed without a choice. The command then succeeds with
    // null instead of an error.
    services::dialogs::script_answers_for_tests({nullptr});
    EXPECT_EQ(call("zb_preset_import").value(), nullptr);
    EXPECT_EQ(names(call("zb_presets").value()), before) << "nothing changed";
}

TEST_F(Presets, ExportWritesTheTextUncheckedWhereTheUserChose) {
    services::dialogs::script_answers_for_tests({temp("out/mine.json").string()});
    // The folder has to be made here because export does not create it, as the last case shows.
    fs::create_directories(temp("out"));
    EXPECT_EQ(call("dm_preset_export", {{"name", "a/b"}, {"json", "not json at all"}}).value(), true);
    EXPECT_EQ(read_text(temp("out/mine.json")), "not json at all");
    // The name is proposed without passing the rule, slash included. Scripting new answers starts
    // a new request log, which is why the next check finds its request at index 0 again.
    EXPECT_EQ(services::dialogs::scripted_requests_for_tests().at(0)["proposed_name"], "a/b.json");

    services::dialogs::script_answers_for_tests({nullptr});
    // Closing the dialog gives false, which tells it apart from an export that failed and is
    // rejected.
    EXPECT_EQ(call("dm_preset_export", {{"name", ""}, {"json", "{}"}}).value(), false);
    EXPECT_EQ(services::dialogs::scripted_requests_for_tests().at(0)["proposed_name"], ".json");

    services::dialogs::script_answers_for_tests({temp("missing/x.json").string()});
    EXPECT_EQ(rejection_of("dm_preset_export", {{"name", "x"}, {"json", "{}"}}), "No such file or directory");
}
