/*
 * Runs the editor's stages against a fake `edrender` and checks the arguments, progress events,
 * error texts and cancels. A scenario maps a stage name, the engine's first argument, to scripted
 * steps and an ending; the function under test starts the child, and the child's argument log and
 * the `EventLog` then tell what happened. `run_edit` runs `project` and, with the language model,
 * `score` and `analyze` after it, while `render_edit` and `pack_edit` run one stage each. The
 * cancel flag and the one-command limit belong to the process, so tests with a second thread wait
 * until the child has reported a point (`reached`) before they act.
 */
#include "editor/editor.h"

#include "editor_fixture.h"
#include "support/answers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

namespace zrt::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class Engine : public EditorTest {
protected:
    // The package is owned by `m_engine` in the base, which is built first; the reference is good
    // only as long as that pointer keeps it.
    Engine() : engine(install_engine()) {}

    // What the fake engine does for one stage.
    void stage(const std::string& name, Json steps, int exit = 0) {
        // Replaces this stage's entry and plays the whole scenario again, so stages set earlier in
        // the test keep their steps. A stage with no entry ends well and says nothing, which tests
        // that script only `score` or `render` rely on.
        m_scenario[name] = Json{{"steps", std::move(steps)}, {"exit", exit}};
        engine.play(m_scenario);
    }
    std::vector<Json> progress() const { return events.payloads("ed-progress"); }
    std::vector<std::string> stages_run() const {
        std::vector<std::string> out;
        // The log first appears when a child runs, so no log means that nothing was started.
        if (!fs::exists(engine.folder() / "args.log")) return out;
        for (const auto& run : engine.runs()) out.push_back(run.at(0));
        return out;
    }
    static Json event(const char* stage, std::int64_t done, std::int64_t total, const std::string& text) {
        return Json{{"stage", stage}, {"done", done}, {"total", total}, {"text", text}};
    }

    FakeToolPackage& engine;
    EventLog events;
    Json m_scenario = Json::object();
};

// Exit 0 succeeds whatever was printed. Otherwise an `llm error` line wins wherever it stands,
// then the first `error ` line, then the last non-blank line of stderr, then the fixed text. So
// `error x` followed by `llm error y` gives `modelo de linguagem: y`.
TEST_F(Engine, TheRunsResultByPrecedence) {
    const struct {
        const char* name;
        Json steps;
        int exit;
        // An empty optional means success. An empty string is still a failure, as with `error `
        // and nothing after it, so the two cannot share one value.
        std::optional<std::string> error;
    } cases[] = {
        {"the first error line", {{{"out", "error first\nerror second\n"}}}, 1, "first"},
        {"an llm error after", {{{"out", "error x\nllm error y\n"}}}, 1, "modelo de linguagem: y"},
        {"an llm error before", {{{"out", "llm error y\nerror x\n"}}}, 1, "modelo de linguagem: y"},
        {"exit 0 wins over error lines", {{{"out", "error x\n"}}}, 0, std::nullopt},
        {"stderr's last non-blank line", {{{"err", "aviso\n\nfalhou: disco cheio\r\n   \n"}}}, 3, "falhou: disco cheio"},
        {"nothing said", Json::array(), 3, "o Editor parou com erro"},
        {"an empty error text", {{{"out", "error \n"}}}, 1, ""},
        {"\"error\" alone is no error line", {{{"out", "error\n"}}}, 2, "o Editor parou com erro"},
        {"a line that is not UTF-8 ends the reading",
         {{{"out_bytes", {0xff, 0xfe, '\n'}}}, {{"out", "error late\n"}}}, 1, "o Editor parou com erro"},
    };
    // In the stderr case the last line holds only spaces and is passed over, and the line before
    // it loses its carriage return. In the UTF-8 case the bad bytes come first, so `error late` is
    // not read and the fixed text remains.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stage("analyze", c.steps, c.exit);
        auto result = editor::run_engine({"analyze", "p.zrv"});
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result.ok()) << result.error();
        }
    }
    // Set by hand because `stage` gives an exit code, and this child has to end by a signal
    // without one.
    m_scenario["analyze"] = Json{{"steps", Json::array()}, {"signal", 9}};
    engine.play(m_scenario);
    EXPECT_EQ(editor::run_engine({"analyze"}).error(), "o Editor parou com erro") << "an end by a signal fails";
}

TEST_F(Engine, ProgressLines) {
    using Pair = std::optional<std::pair<std::int64_t, std::int64_t>>;
    // The prefix with its space must match exactly, including case. Of the words after it, those
    // that are not 64-bit integers are skipped and the first two that are make the pair: `5 de 10`
    // gives 5 and 10, and `+-3 4 5` gives 4 and 5. The number 12345678901234567890 is above the
    // 64-bit limit, so it is skipped like a word. A no-break space separates words too, and fewer
    // than two numbers give nothing.
    const struct { const char* line; Pair parsed; } cases[] = {
        {"progress 5 de 10", std::pair{5, 10}},
        {"progress 5", std::nullopt},
        {"progress -1 +2", std::pair{-1, 2}},
        {"progress 12345678901234567890 1 2", std::pair{1, 2}},
        {"progress\t5 10", std::nullopt},
        {"progress  7\t\t8 9", std::pair{7, 8}},
        {"progress 3\u00a04", std::pair{3, 4}},
        {"progress +-3 4 5", std::pair{4, 5}},
        {"mixprogress 1 2", std::pair{1, 2}},
        {"mixprogress ", std::nullopt},
        {"progress ", std::nullopt},
        {"Progress 1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(editor::parse_progress_line(c.line), c.parsed);
    }
}

TEST_F(Engine, ACancelBeforeAStageStartsNothing) {
    // With no child to kill, the cancel only raises the flag, which a run tests before it starts
    // its child.
    editor::cancel_editor();
    EXPECT_EQ(editor::run_engine({"analyze"}).error(), "cancelado");
    EXPECT_TRUE(stages_run().empty());
    // The flag stays until a command clears it.
    EXPECT_EQ(editor::run_engine_scoring({"score"}, events.sink()).error(), "cancelado");
    EXPECT_TRUE(stages_run().empty());
}

TEST_F(Engine, MissingPackageTexts) {
    // Takes the fake engine away. `engine` refers to a destroyed object from here on, so nothing
    // may be read through it, `stages_run` included.
    m_engine.reset();
    EXPECT_EQ(editor::run_engine({"analyze"}).error(), "Baixe o Editor primeiro (botão Baixar).");
}

class Edit : public Engine {
protected:
    // All the models are present by default, and a test for a missing one removes its file. They
    // hold nothing but a placeholder word, so it is their presence that lets the edits run.
    Edit() {
        add_model("ggml-large-v3-turbo-q5_0.bin");
        add_model("ggml-small-q5_1.bin");
        add_model("Qwen3-4B-Instruct-2507-Q4_K_M.gguf");
    }
    editor::EditRequest request(bool llm = false) const {
        // Filled by position: name, files, profile, target, goal, whisper, llm, cpu. A field added
        // or moved in `EditRequest` shifts these values.
        return {"Minha edição", {"/v/a.mp4", "/v/b.wav"}, "reels", 60, "", "turbo", llm, false};
    }
    // The folder and the file both take the edit's name, with its space and accents kept.
    std::string project() const { return (root / "data/editor/projetos/Minha edição/Minha edição.zrv").string(); }
    std::string model(const char* file) const { return (root / "models" / file).string(); }
};

TEST_F(Edit, ArgumentLists) {
    const std::string turbo = model("ggml-large-v3-turbo-q5_0.bin"), small = model("ggml-small-q5_1.bin");
    const std::string llm = model("Qwen3-4B-Instruct-2507-Q4_K_M.gguf");
    struct Case {
        const char* name;
        std::function<void(editor::EditRequest&)> change;
        std::vector<Strings> runs;
    };
    const std::string p = project();
    // Only the exact `small` selects the light model; `SMALL` and an empty value fall back to
    // turbo. The target is left out when it is zero, negative or not a number, and is otherwise
    // written without needless decimals: `60` but `90.5`. The goal is trimmed and left out when
    // nothing remains.
    const Case cases[] = {
        {"defaults", [](auto&) {},
         {{"project", p, "--model", turbo, "--profile", "reels", "--target", "60", "/v/a.mp4", "/v/b.wav"}}},
        {"the light model, no target, a trimmed goal, cpu",
         [](auto& r) { r.whisper = "small"; r.target = 0; r.goal = "  vender o curso \t"; r.cpu = true; },
         {{"project", p, "--model", small, "--profile", "reels", "--goal", "vender o curso", "--cpu", "/v/a.mp4", "/v/b.wav"}}},
        {"other whisper values and odd targets",
         [](auto& r) { r.whisper = "SMALL"; r.target = std::nan(""); r.goal = "   "; },
         {{"project", p, "--model", turbo, "--profile", "reels", "/v/a.mp4", "/v/b.wav"}}},
        {"negative target", [](auto& r) { r.target = -5; r.whisper = ""; },
         {{"project", p, "--model", turbo, "--profile", "reels", "/v/a.mp4", "/v/b.wav"}}},
        {"with the language model",
         [](auto& r) { r.llm = true; r.cpu = true; r.target = 90.5; r.profile = "aula"; },
         {{"project", p, "--model", turbo, "--profile", "aula", "--target", "90.5", "--cpu", "/v/a.mp4", "/v/b.wav"},
          {"score", p, "--llm", llm, "--profile", "aula", "--cpu"},
          {"analyze", p, "--profile", "aula", "--target", "90.5"}}},
    };
    // In the language model case the three runs get different options: the target goes to
    // `project` and `analyze` but not to `score`, and `--cpu` goes to `project` and `score` but
    // not to `analyze`.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs add up in the log, so it is removed for each case. The first time there is none,
        // and `fs::remove` then just returns false.
        fs::remove(engine.folder() / "args.log");
        auto r = request();
        c.change(r);
        auto result = editor::run_edit(r, events.sink());
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(*result, p);
        EXPECT_EQ(engine.runs(), c.runs);
    }
    // The fake writes no project in this test, so the folder was made by `run_edit` itself.
    EXPECT_TRUE(fs::is_directory(root / "data/editor/projetos/Minha edição"));
}

TEST_F(Edit, StageEvents) {
    // A `source` line becomes the event's text with 0 of 0, while both kinds of progress line keep
    // the stage's own text and give their two numbers. The error line leaves no event, and the
    // exit 0 keeps it from failing the edit.
    stage("project", {{{"out", "source 1 de 2: a.mp4\nprogress 1 4\nmixprogress 2 4\nsource 5 6\nerror ignored\n"}}});
    // Here the `score` line is forwarded whole as the text, and the `progress` line sends nothing.
    stage("score", {{{"out", "score 1 8.5 boa fala\nprogress 1 2\n"}}});
    // Neither of these lines reaches the events; `montando` and `pronto` are sent around the
    // stage, not taken from its output.
    stage("analyze", {{{"out", "progress 1 1\nsource x\n"}}});
    ASSERT_TRUE(editor::run_edit(request(true), events.sink()).ok());
    EXPECT_EQ(progress(), (std::vector<Json>{
                              event("transcrevendo", 0, 1, "Transcrevendo a fala"),
                              event("transcrevendo", 0, 0, "source 1 de 2: a.mp4"),
                              event("transcrevendo", 1, 4, "Transcrevendo a fala"),
                              event("transcrevendo", 2, 4, "Transcrevendo a fala"),
                              event("transcrevendo", 0, 0, "source 5 6"),
                              event("avaliando", 0, 0, "Dando nota a cada fala"),
                              event("avaliando", 1, 1, "score 1 8.5 boa fala"),
                              event("montando", 0, 0, "Montando com as notas"),
                              event("pronto", 1, 1, "Pronto para revisar"),
                          }));
}

TEST_F(Edit, CheckedInOrder) {
    auto r = request();
    r.files.clear();
    EXPECT_EQ(editor::run_edit(r, events.sink()).error(), "escolha pelo menos um vídeo ou áudio");
    fs::remove(root / "models/ggml-large-v3-turbo-q5_0.bin");
    EXPECT_EQ(editor::run_edit(request(), events.sink()).error(), "baixe o modelo de transcrição primeiro");
    // Both checks come before any effect, so a refused edit starts no child and leaves no project
    // folder behind.
    EXPECT_TRUE(stages_run().empty());
    EXPECT_FALSE(fs::exists(root / "data/editor/projetos"));
}

TEST_F(Edit, TheLanguageModelIsCheckedAfterTheTranscription) {
    fs::remove(root / "models/Qwen3-4B-Instruct-2507-Q4_K_M.gguf");
    // Argument 1 of `project` is the project's path, so the fake leaves a file there as the
    // transcription's result. The missing language model is noticed only after this stage, and the
    // file has to survive that failure.
    stage("project", {{{"write_arg", 1}, {"text", "{\"name\":\"x\"}"}}});
    auto result = editor::run_edit(request(true), events.sink());
    EXPECT_EQ(result.error(), "baixe o modelo de notas primeiro (ou desligue \"Escolher os melhores trechos\")");
    EXPECT_EQ(stages_run(), Strings{"project"});
    EXPECT_EQ(read_text(project()), "{\"name\":\"x\"}") << "the transcription's project stays";
}

TEST_F(Edit, ACancelDuringScoringStopsTheEdit) {
    // Nothing releases `never`, so this child ends early only if the cancel kills it.
    stage("score", {{{"touch", "scoring"}}, {{"wait_for", "never"}}});
    auto edit = std::async(std::launch::async, [&] { return editor::run_edit(request(true), events.sink()); });
    // Waiting for the child to be at work makes the cancel meet a running process and not just the
    // flag test before a start.
    ASSERT_TRUE(engine.reached("scoring"));
    auto answer = call("ed_cancel");
    EXPECT_TRUE(answer.ok() && answer->is_null());
    EXPECT_EQ(edit.get().error(), "cancelado");
    EXPECT_EQ(stages_run(), (Strings{"project", "score"})) << "no analyze";
}

TEST_F(Edit, OneEngineCommandAtATime) {
    stage("render", {{{"touch", "rendering"}}, {{"wait_for", "go"}}});
    auto render = std::async(std::launch::async, [&] { return editor::render_edit("/p.zrv", "/o.mp4", {"nenhuma", "nenhum", true}, events.sink()); });
    ASSERT_TRUE(engine.reached("rendering"));
    const char* busy = "o Editor já está trabalhando: espere terminar ou cancele";
    // The render is held until `go` is released further down, so a call that queued up instead of
    // refusing would hang here.
    EXPECT_EQ(editor::run_edit(request(), events.sink()).error(), busy);
    EXPECT_EQ(editor::pack_edit("/p.zrv", {"nenhuma", "nenhum", true}, events.sink()).error(), busy);
    engine.release("go");
    EXPECT_EQ(outcome(render.get()), "/o.mp4") << "the refused calls neither cancelled nor disturbed it";
    EXPECT_EQ(stages_run(), Strings{"render"});
}

TEST_F(Edit, TheDispatcherNeverWaitsForTheChild) {
    // The engine closes its output and runs on: the run waits for it, a cancel must not.
    stage("render", {{{"close_stdout", true}}, {{"touch", "closed"}}, {{"sleep_ms", 60000}}});
    auto render = std::async(std::launch::async, [&] { return editor::render_edit("/p.zrv", "/o.mp4", {"nenhuma", "nenhum", true}, events.sink()); });
    ASSERT_TRUE(engine.reached("closed"));
    // The output has ended but the child has not, so the run is now waiting for the process to
    // exit. A cancel that needed a lock held through that wait would be stuck for the child's
    // whole minute.
    ASSERT_TRUE(call("ed_cancel").ok());
    // The limit is half of the child's 60 second sleep, so a run that is ready in time did not
    // wait for the child to finish by itself.
    ASSERT_EQ(render.wait_for(30s), std::future_status::ready) << "the cancel killed the waited-for child";
    EXPECT_EQ(render.get().error(), "cancelado");
}

TEST_F(Edit, ACancelAroundTheChildsStartStillStopsIt) {
    // Cancels at each point between the flag's check and the child's registration.
    for (int point : {1, 2}) {
        SCOPED_TRACE(point);
        fs::remove(engine.folder() / "args.log");
        // The hook receives the number of the point reached, so the cancel lands exactly there
        // without a second thread or any timing.
        editor::set_engine_start_hook_for_tests([point](int at) {
            if (at == point) editor::cancel_editor();
        });
        stage("render", {{{"sleep_ms", 60000}}});
        auto result = editor::render_edit("/p.zrv", "/o.mp4", {"nenhuma", "nenhum", true}, events.sink());
        // The hook is shared by the whole process; left in place, it would cancel the engine runs
        // that come after.
        editor::set_engine_start_hook_for_tests(nullptr);
        EXPECT_EQ(result.error(), "cancelado");
    }
    EXPECT_TRUE(stages_run().empty()) << "no child was left to run";
    // Once started, the child is killed.
    editor::set_engine_start_hook_for_tests([](int at) {
        if (at == 3) editor::cancel_editor();
    });
    // The 60 second sleep scripted in the loop still applies, so without the kill this call would
    // last the full minute.
    auto result = editor::render_edit("/p.zrv", "/o.mp4", {"nenhuma", "nenhum", true}, events.sink());
    editor::set_engine_start_hook_for_tests(nullptr);
    EXPECT_EQ(result.error(), "cancelado");
}

TEST_F(Edit, ExportArguments) {
    // The options are captions, sound effects and color. `nenhuma`, `nenhum` and true are the
    // defaults and add no argument. The comparison is exact, so `Nenhuma` is passed on like any
    // other caption style.
    const struct { editor::ExportOptions options; Strings extra; } cases[] = {
        {{"nenhuma", "nenhum", true}, {}},
        {{"forte", "leve", false}, {"--captions", "forte", "--sfx", "leve", "--no-color"}},
        {{"Nenhuma", "nenhum", false}, {"--captions", "Nenhuma", "--no-color"}},
        {{"nenhuma", "medio", true}, {"--sfx", "medio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.extra));
        EXPECT_EQ(editor::export_args(c.options), c.extra);
    }
    stage("render", {{{"out", "progress 1 2\nmixprogress 3 4\n"}}});
    EXPECT_EQ(outcome(editor::render_edit("/p/x.zrv", "saida.mp4", {"forte", "nenhum", false}, events.sink())),
              "saida.mp4");
    EXPECT_EQ(engine.runs().back(), (Strings{"render", "/p/x.zrv", "--out", "saida.mp4", "--captions", "forte", "--no-color"}));
    // While rendering, the two kinds of progress line name different stages, `gravando` and
    // `mixando`; a package reports both as `empacotando`. The relative output path is passed on
    // and answered unchanged.
    EXPECT_EQ(progress(), (std::vector<Json>{event("gravando", 1, 2, "Gravando o vídeo"), event("mixando", 3, 4, "Mixando o áudio")}));
}

TEST_F(Edit, APackageInstallsTheScripts) {
    stage("pack", {{{"out", "progress 1 2\nmixprogress 3 4\nerror only a warning\n"}}});
    auto result = editor::pack_edit("/p/x/x.zrv", {"nenhuma", "nenhum", true}, events.sink());
    ASSERT_TRUE(result.ok()) << result.error();
    // The package goes into `pacote` beside the project file, so `/p/x/x.zrv` gives `/p/x/pacote`.
    EXPECT_EQ(*result, "/p/x/pacote");
    EXPECT_EQ(engine.runs().back(), (Strings{"pack", "/p/x/x.zrv", "--out", "/p/x/pacote"}));
    EXPECT_EQ(progress(), (std::vector<Json>{event("empacotando", 1, 2, "Preparando o pacote"),
                                             event("empacotando", 3, 4, "Preparando o pacote")}));
    EXPECT_EQ(read_text(davinci_script()), std::string(editor::davinci_script_text()));

    // A failed package installs nothing.
    fs::remove(davinci_script());
    stage("pack", {{{"out", "error sem espaço\n"}}}, 1);
    EXPECT_EQ(editor::pack_edit("x.zrv", {"nenhuma", "nenhum", true}, events.sink()).error(), "sem espaço");
    // Index 3 is the value after `--out`. `x.zrv` has an empty parent path, so the result stays
    // relative.
    EXPECT_EQ(engine.runs().back()[3], "pacote") << "a project without a folder packs into ./pacote";
    EXPECT_FALSE(fs::exists(davinci_script()));
}

}  // namespace
}  // namespace zrt::testing
