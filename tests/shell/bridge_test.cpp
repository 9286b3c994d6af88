#include "shell/bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/startup.hpp"
#include "commands/request.hpp"
#include "support/invoke.hpp"
#include "support/paths.hpp"
#include "support/published_workbook.hpp"

namespace kalvo::shell {
namespace {

// Stands in for the window: records what would run in the page, keeps a main-loop queue the
// test drains on its own (main) thread, and answers dialogs with a prepared choice.
class RecordingServices : public NativeServices {
 public:
  std::vector<std::string> scripts;
  std::vector<std::string> opened;
  std::optional<std::string> dialog_answer;
  FileFilter last_filter;
  std::string last_default_name;
  std::string last_start_folder;
  int posts_from_other_threads = 0;

  void choose_open_file(const FileFilter& filter, PathChosen done) override {
    last_filter = filter;
    done(dialog_answer);
  }
  void choose_save_file(const std::string& name, const FileFilter& filter,
                        const std::string& start_folder, PathChosen done) override {
    last_default_name = name;
    last_start_folder = start_folder;
    last_filter = filter;
    done(dialog_answer);
  }
  std::string open_external(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  std::string open_folder(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  std::string restarted_with = "(never)";
  std::string restart(const std::string& executable) override {
    restarted_with = executable;
    return "não neste teste";
  }
  void run_in_page(const std::string& script) override {
    EXPECT_EQ(std::this_thread::get_id(), main_) << "page scripts run on the main thread only";
    scripts.push_back(script);
  }
  void post_to_main(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    if (std::this_thread::get_id() != main_) ++posts_from_other_threads;
    queue_.push_back(std::move(task));
    wake_.notify_all();
  }
  // Runs what is queued now.
  void run_queued() {
    std::unique_lock lock(mutex_);
    while (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }
  // Runs queued tasks until `count` scripts were delivered.
  void pump_until(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (scripts.size() < count) {
      std::unique_lock lock(mutex_);
      ASSERT_TRUE(wake_.wait_until(lock, deadline, [&] { return !queue_.empty(); }))
          << "no reply arrived";
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
    }
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

// An updater that answers from a script: a release found, then an install with progress.
class ScriptedUpdates : public Updates {
 public:
  bool fail = false;
  std::thread::id check_thread;
  Json check() override {
    check_thread = std::this_thread::get_id();
    if (fail) throw std::runtime_error("Falha ao procurar atualizações: sem rede");
    return Json{
        {"version", "2.0.7"}, {"currentVersion", "2.0.6"}, {"date", nullptr}, {"body", "x"}};
  }
  void install(const std::function<void(const Json&)>& on_event) override {
    on_event(Json{{"event", "Started"}, {"contentLength", 10}});
    on_event(Json{{"event", "Progress"}, {"chunkLength", 10}});
    on_event(Json{{"event", "Finished"}});
  }
  std::string restart_executable() const override { return "/opt/kalvo/velmo-kalvo"; }
};

class BridgeTest : public ::testing::Test {
 protected:
  app::Backend backend = app::start_backend();
  RecordingServices services;
  Bridge bridge{*backend.dispatcher, services};

  std::string reply_to(const std::string& message) {
    std::size_t before = services.scripts.size();
    bridge.handle_message(message);
    services.pump_until(before + 1);
    return services.scripts.back();
  }
};

TEST_F(BridgeTest, InvokeAnswersExactlyAsKalvoInvoke) {
  struct Case {
    std::string message;
    std::string script;
  };
  const Case cases[] = {
      {R"({"id":1,"kind":"invoke","name":"get_sheet_names","args":{}})",
       "window.__kalvoBridge&&window.__kalvoBridge.resolve(1,[]);"},
      {R"({"id":2,"kind":"invoke","name":"get_sheet_names"})",
       "window.__kalvoBridge&&window.__kalvoBridge.resolve(2,[]);"},
      {R"({"id":3,"kind":"invoke","name":"nope","args":{}})",
       R"(window.__kalvoBridge&&window.__kalvoBridge.reject(3,"command nope not found");)"},
      {R"({"id":"a-7","kind":"invoke","name":"load_excel_file","args":{}})",
       "window.__kalvoBridge&&window.__kalvoBridge.reject(\"a-7\",\"invalid args `path` for "
       "command `load_excel_file`: command load_excel_file missing required key path\");"},
      {R"({"id":5,"kind":"invoke","name":"get_preview_xml","args":{"exportType":"SecClass","maxChars":10}})",
       R"(window.__kalvoBridge&&window.__kalvoBridge.reject(5,"Nenhum dado para pré-visualizar. Execute a conversão primeiro.");)"},
      {R"({"id":6,"kind":"app-info"})",
       R"(window.__kalvoBridge&&window.__kalvoBridge.resolve(6,{"name":"Velmo Kalvo","version":"2.0.6"});)"},
      {R"({"id":7,"kind":"invoke","args":{}})",
       R"(window.__kalvoBridge&&window.__kalvoBridge.reject(7,"invalid request: expected a string `name`");)"},
      {R"({"id":8,"kind":"teleport"})",
       R"(window.__kalvoBridge&&window.__kalvoBridge.reject(8,"unknown request kind teleport");)"},
      // The requests' limits and rules hold here as in the other hosts.
      {R"({"id":9,"kind":"invoke","name":"get_sheet_names","args":{"a":)" + std::string(600, '[') +
           std::string(600, ']') + "}}",
       R"(window.__kalvoBridge&&window.__kalvoBridge.reject(9,"invalid request: arrays and objects nested deeper than 512 levels");)"},
      {R"({"id":"b","kind":"invoke","name":"get_sheet_names","args":3})",
       R"(window.__kalvoBridge&&window.__kalvoBridge.reject("b","invalid request: `args` must be an object, not integer `3`");)"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_to(c.message), c.script) << c.message;
}

TEST_F(BridgeTest, AsyncCommandsComeBackThroughTheMainLoopAndSavesRunInPlace) {
  auto dir = test::make_temp_dir("kalvo-bridge-save");
  Json save = {{"id", 1},
               {"kind", "invoke"},
               {"name", "save_secclass_template"},
               {"args", {{"path", (dir / "t.xlsx").string()}}}};
  bridge.handle_message(save.dump());
  // Finished before handle_message returned, without the main-loop queue.
  ASSERT_EQ(services.scripts.size(), 1u);
  EXPECT_EQ(services.scripts[0], "window.__kalvoBridge&&window.__kalvoBridge.resolve(1,null);");
  EXPECT_TRUE(std::filesystem::exists(dir / "t.xlsx"));
  EXPECT_EQ(services.posts_from_other_threads, 0);

  reply_to(R"({"id":2,"kind":"invoke","name":"get_sheet_names","args":{}})");
  EXPECT_EQ(services.posts_from_other_threads, 1);
  std::filesystem::remove_all(dir);
}

// The load tells the page how far it has come, by the request's id, before its answer.
TEST_F(BridgeTest, LoadsARealWorkbookWithTheSameAnswerAsKalvoInvoke) {
  KALVO_REQUIRE_SHARED();
  Json args = {{"path", test::published_secclass_path().string()}};
  Json load = {{"id", 9}, {"kind", "invoke"}, {"name", "load_excel_file"}, {"args", args}};
  bridge.handle_message(load.dump());
  const std::string answer_start = "window.__kalvoBridge";
  while (services.scripts.empty() || !services.scripts.back().starts_with(answer_start))
    services.pump_until(services.scripts.size() + 1);
  auto expected = test::invoke({test::request("load_excel_file", args)});
  ASSERT_EQ(expected.size(), 1u);
  ASSERT_TRUE(expected[0].contains("ok")) << expected[0].dump();
  EXPECT_EQ(services.scripts.back(), resolve_script(9, expected[0]["ok"]));
  EXPECT_FALSE(expected[0]["ok"].empty());

  std::vector<double> fractions;
  for (size_t i = 0; i + 1 < services.scripts.size(); ++i) {
    const std::string& event = services.scripts[i];
    const std::string start =
        R"(window.dispatchEvent(new CustomEvent("kalvo:command-progress",{detail:)";
    ASSERT_TRUE(event.starts_with(start)) << event;
    const Json detail = Json::parse(event.substr(start.size(), event.size() - start.size() - 4));
    EXPECT_EQ(detail["id"], 9);
    fractions.push_back(detail["fraction"].get<double>());
  }
  ASSERT_FALSE(fractions.empty());
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_EQ(fractions.back(), 1.0);
}

TEST_F(BridgeTest, DialogsResolveWithThePathOrNullAndPassTheirFilters) {
  services.dialog_answer = "/tmp/Tabela.xlsx";
  EXPECT_EQ(reply_to(R"({"id":1,"kind":"open-dialog","args":{}})"),
            R"(window.__kalvoBridge&&window.__kalvoBridge.resolve(1,"/tmp/Tabela.xlsx");)");
  EXPECT_EQ(services.last_filter.name, "Ficheiros Excel");
  EXPECT_EQ(services.last_filter.extensions, (std::vector<std::string>{"xlsx", "xls", "xlsm"}));

  services.dialog_answer.reset();
  EXPECT_EQ(
      reply_to(
          R"({"id":2,"kind":"save-dialog","args":{"defaultName":"secclass.xml","filterName":"XML","extensions":[".xml"]}})"),
      "window.__kalvoBridge&&window.__kalvoBridge.resolve(2,null);");
  EXPECT_EQ(services.last_default_name, "secclass.xml");
  EXPECT_EQ(services.last_start_folder, "");
  EXPECT_EQ(services.last_filter.name, "XML");
  EXPECT_EQ(services.last_filter.extensions, (std::vector<std::string>{"xml"}));

  // The page names the folder the dialog starts in.
  reply_to(R"({"id":3,"kind":"save-dialog","args":{"defaultName":"a.xml","folder":"/tmp"}})");
  EXPECT_EQ(services.last_start_folder, "/tmp");
}

TEST_F(BridgeTest, AWrittenFilesFolderOpensInTheFileManager) {
  const auto dir = std::filesystem::canonical(std::filesystem::temp_directory_path());
  Json m = {{"id", 1}, {"kind", "open-folder"}, {"args", {{"path", (dir / "x.xml").string()}}}};
  EXPECT_EQ(reply_to(m.dump()), "window.__kalvoBridge&&window.__kalvoBridge.resolve(1,null);");
  EXPECT_EQ(services.opened, (std::vector<std::string>{"file://" + dir.string() + "/"}));
  m = {{"id", 2}, {"kind", "open-folder"}, {"args", {{"path", "relativo/x.xml"}}}};
  EXPECT_EQ(reply_to(m.dump()), reject_script(2, "Pasta não encontrada: relativo/x.xml"));
}

TEST_F(BridgeTest, LinksOpenOnlyForAllowedSchemes) {
  EXPECT_EQ(reply_to(R"({"id":1,"kind":"open-link","args":{"url":"https://example.org"}})"),
            "window.__kalvoBridge&&window.__kalvoBridge.resolve(1,null);");
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "ftp://example.org"}) {
    Json m = {{"id", 2}, {"kind", "open-link"}, {"args", {{"url", url}}}};
    EXPECT_EQ(reply_to(m.dump()), reject_script(2, std::string("Endereço não permitido: ") + url));
  }
  EXPECT_EQ(services.opened, (std::vector<std::string>{"https://example.org"}));
}

TEST(BridgeUpdates, CheckAndInstallRunOffTheMainThreadWithProgressEventsBeforeTheAnswer) {
  auto backend = app::start_backend();
  RecordingServices services;
  ScriptedUpdates updates;
  Bridge bridge(*backend.dispatcher, services, &updates);

  bridge.handle_message(R"({"id":1,"kind":"update-check"})");
  EXPECT_TRUE(services.scripts.empty()) << "the check must not answer from the main thread";
  services.pump_until(1);
  EXPECT_EQ(
      services.scripts[0],
      R"(window.__kalvoBridge&&window.__kalvoBridge.resolve(1,{"version":"2.0.7","currentVersion":"2.0.6","date":null,"body":"x"});)");
  EXPECT_NE(updates.check_thread, std::this_thread::get_id());

  bridge.handle_message(R"({"id":2,"kind":"update-install"})");
  services.pump_until(5);
  EXPECT_EQ(services.scripts[1],
            event_script("update-progress", Json{{"event", "Started"}, {"contentLength", 10}}));
  EXPECT_EQ(services.scripts[3], event_script("update-progress", Json{{"event", "Finished"}}));
  EXPECT_EQ(services.scripts[4], resolve_script(2, nullptr));

  updates.fail = true;
  bridge.handle_message(R"({"id":3,"kind":"update-check"})");
  services.pump_until(6);
  EXPECT_EQ(services.scripts[5], reject_script(3, "Falha ao procurar atualizações: sem rede"));

  // After an install the restart starts the replaced executable.
  bridge.handle_message(R"({"id":4,"kind":"restart"})");
  EXPECT_EQ(services.restarted_with, "/opt/kalvo/velmo-kalvo");
  EXPECT_EQ(services.scripts.back(),
            reject_script(4, "Não foi possível reiniciar a aplicação: não neste teste"));
}

// The window closes while a check waits on the network: the bridge waits for the check, and
// its answer, arriving after, reaches no page and no bridge.
TEST(BridgeUpdates, ABridgeDestroyedDuringACheckWaitsForItAndTakesNoAnswerAfter) {
  class SlowUpdates : public ScriptedUpdates {
   public:
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, released = false, finished = false;
    Json check() override {
      std::unique_lock lock(mutex);
      started = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      finished = true;
      return nullptr;
    }
  };
  auto backend = app::start_backend();
  RecordingServices services;
  SlowUpdates updates;
  auto bridge = std::make_unique<Bridge>(*backend.dispatcher, services, &updates);
  bridge->handle_message(R"({"id":1,"kind":"update-check"})");
  bridge->handle_message(R"({"id":2,"kind":"update-check"})");  // queued behind: dropped
  {
    std::unique_lock lock(updates.mutex);
    ASSERT_TRUE(
        updates.changed.wait_for(lock, std::chrono::seconds(30), [&] { return updates.started; }));
  }
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(updates.mutex);
    updates.released = true;
    updates.changed.notify_all();
  });
  bridge.reset();
  {
    std::lock_guard lock(updates.mutex);
    EXPECT_TRUE(updates.finished) << "the bridge went while its check still ran";
  }
  release.join();
  services.run_queued();
  EXPECT_TRUE(services.scripts.empty());
}

TEST_F(BridgeTest, WithoutAnUpdaterUpdatesRejectAndRestartUsesThisExecutable) {
  const std::string no_updater =
      "Atualizações não disponíveis: esta compilação não inclui o atualizador";
  EXPECT_EQ(reply_to(R"({"id":1,"kind":"update-check"})"), reject_script(1, no_updater));
  EXPECT_EQ(reply_to(R"({"id":2,"kind":"update-install"})"), reject_script(2, no_updater));
  reply_to(R"({"id":3,"kind":"restart"})");
  EXPECT_EQ(services.restarted_with, "");
}

// Refused whole, a message is still answered when its id can be read from the top level.
TEST_F(BridgeTest, MessagesPastTheLimitsAreRejectedByTheirId) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(reply_to(R"({"id":1,"kind":"invoke","args":)" + deep + "}"),
            reject_script(1, "invalid request: arrays and objects nested deeper than 512 levels"));
  EXPECT_EQ(reply_to(R"({"kind":"invoke","name":"x","args":{"t":")" +
                     std::string(commands::kMaxRequestBytes, 'x') + R"("},"id":"late"})"),
            reject_script("late", "invalid request: a request is longer than 16777216 bytes"));
  const std::string cut = reply_to(R"({"id":3,"kind":"invoke","name")");
  EXPECT_EQ(
      cut.rfind(
          R"(window.__kalvoBridge&&window.__kalvoBridge.reject(3,"invalid request: [json.exception.parse_error.101])",
          0),
      0u)
      << cut;
  bridge.handle_message(R"({"args":{"id":4},"kind":)" + deep + "}");  // no id of its own
  EXPECT_EQ(services.scripts.size(), 3u);
}

TEST_F(BridgeTest, MalformedMessagesWithoutAnIdAreIgnored) {
  for (const char* m : {"not json", "[1,2]", R"({"kind":"app-info"})", R"({"id":null})",
                        R"({"id":{"x":1},"kind":"app-info"})"}) {
    bridge.handle_message(m);
  }
  EXPECT_TRUE(services.scripts.empty());
}

TEST_F(BridgeTest, EventsCarryTheirDetail) {
  bridge.drop({"/tmp/a.xlsx", "/tmp/b \"c\".txt"});
  EXPECT_EQ(
      services.scripts.back(),
      R"(window.dispatchEvent(new CustomEvent("kalvo:drop",{detail:{"paths":["/tmp/a.xlsx","/tmp/b \"c\".txt"]}}));)");
  bridge.drag_enter();
  EXPECT_EQ(services.scripts.back(),
            R"(window.dispatchEvent(new CustomEvent("kalvo:drag-enter",{detail:{}}));)");
}

// The workbook named on the command line goes only to the page's request, and only once (a
// reload does not open it again); the host sends nothing of its own that a page not yet
// listening could miss.
TEST_F(BridgeTest, TheLaunchFileGoesToThePagesFirstRequestOnly) {
  EXPECT_EQ(reply_to(R"({"id":1,"kind":"launch-file"})"),
            "window.__kalvoBridge&&window.__kalvoBridge.resolve(1,null);");
  bridge.set_launch_file("/tmp/Exemplo edifício.xlsx");
  EXPECT_EQ(
      reply_to(R"({"id":2,"kind":"launch-file"})"),
      R"(window.__kalvoBridge&&window.__kalvoBridge.resolve(2,"/tmp/Exemplo edifício.xlsx");)");
  EXPECT_EQ(reply_to(R"({"id":3,"kind":"launch-file"})"),
            "window.__kalvoBridge&&window.__kalvoBridge.resolve(3,null);");
}

}  // namespace
}  // namespace kalvo::shell
