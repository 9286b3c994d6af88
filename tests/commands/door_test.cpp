// The door every host calls: decoding within the limits, the host's policy over the arguments
// a command declares as paths, where a command runs, and the answer line.
#include "commands/door.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kalvo::commands {
namespace {

std::string thread_name() {
  std::ostringstream out;
  out << std::this_thread::get_id();
  return out.str();
}

// A registry of test commands beside a real dispatcher: `copy_file` names two files, `echo`
// none, `save` is sync and writes one. Each answers with the arguments it was given.
class DoorTest : public ::testing::Test {
 protected:
  DoorTest() {
    auto echo = [this](SharedAppState&, const Json& args) {
      ++runs;
      return args;
    };
    registry->add("copy_file", Execution::Async, echo,
                  {{"from", PathRole::Read}, {"to", PathRole::Written}});
    registry->add("echo", Execution::Async, echo);
    registry->add("save", Execution::Sync,
                  [this](SharedAppState&, const Json&) {
                    ++runs;
                    return Json(thread_name());
                  },
                  {{"path", PathRole::Written}});
  }

  struct Seen {
    std::string command, key;
    PathRole role;
    std::string path;
    bool operator==(const Seen&) const = default;
  };

  // A policy that records what it sees, moves every path under /inside and refuses any path
  // that names "outside".
  HostPolicy recording_policy() {
    HostPolicy policy;
    policy.paths = [this](const PathUse& use, std::string& path) -> std::optional<std::string> {
      seen.push_back({std::string(use.command), std::string(use.key), use.role, path});
      if (path.find("outside") != std::string::npos) return "fora: " + path;
      path = "/inside/" + path;
      return std::nullopt;
    };
    return policy;
  }

  Outcome call(const Door& door, const Json& request) { return door.call_and_wait(request.dump()); }

  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  std::shared_ptr<SharedAppState> state =
      std::make_shared<SharedAppState>(make_app_state({2025, 1, 1}));
  Dispatcher dispatcher{registry, state, 2};
  std::atomic<int> runs{0};
  std::vector<Seen> seen;
};

// A command that gains a second file argument is covered by declaring it: no host names it.
TEST_F(DoorTest, TheHostPolicySeesEveryDeclaredPathAndOnlyThose) {
  const Door door(dispatcher, recording_policy());
  Outcome copied = call(
      door,
      {{"cmd", "copy_file"}, {"args", {{"to", "b.xml"}, {"from", "a.xlsx"}, {"note", "c.xlsx"}}}});
  ASSERT_TRUE(copied.ok) << copied.error;
  EXPECT_EQ(copied.value,
            (Json{{"to", "/inside/b.xml"}, {"from", "/inside/a.xlsx"}, {"note", "c.xlsx"}}));
  EXPECT_EQ(seen, (std::vector<Seen>{{"copy_file", "from", PathRole::Read, "a.xlsx"},
                                     {"copy_file", "to", PathRole::Written, "b.xml"}}));

  seen.clear();
  EXPECT_EQ(call(door, {{"cmd", "echo"}, {"args", {{"path", "x.xlsx"}}}}).value,
            (Json{{"path", "x.xlsx"}}));
  EXPECT_EQ(call(door, {{"cmd", "nope"}, {"args", {{"path", "x"}}}}).error,
            "command nope not found");
  EXPECT_TRUE(seen.empty());
}

TEST_F(DoorTest, ARefusedPathEndsTheCallBeforeTheCommandRuns) {
  const Door door(dispatcher, recording_policy());
  for (const Json& args : {Json{{"from", "outside/a.xlsx"}, {"to", "b.xml"}},
                           Json{{"from", "a.xlsx"}, {"to", "outside/b.xml"}}}) {
    SCOPED_TRACE(args.dump());
    Outcome o = call(door, {{"cmd", "copy_file"}, {"args", args}});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error.rfind("fora: outside/", 0), 0u) << o.error;
  }
  EXPECT_EQ(runs.load(), 0);
}

// Missing, not text or holding a NUL (which the system would cut short): the command's own
// decoder answers, never a check of some other path.
TEST_F(DoorTest, PathsThatAreNoTextWithoutNulGoToTheCommandUnseen) {
  const Door door(dispatcher, recording_policy());
  const Json with_nul = std::string("a\0outside", 9);
  for (const Json& args : {Json::object(), Json{{"from", 5}, {"to", nullptr}},
                           Json{{"from", with_nul}, {"to", Json::array()}}}) {
    SCOPED_TRACE(args.dump());
    Outcome o = call(door, {{"cmd", "copy_file"}, {"args", args}});
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value, args);
  }
  EXPECT_TRUE(seen.empty());
}

TEST_F(DoorTest, WithoutAPolicyPathsGoAsGiven) {
  const Door door(dispatcher, HostPolicy{});
  EXPECT_EQ(call(door, {{"cmd", "copy_file"}, {"args", {{"from", "outside"}, {"to", "/x"}}}}).value,
            (Json{{"from", "outside"}, {"to", "/x"}}));
}

TEST_F(DoorTest, SyncCommandsRunOnTheCallerUnlessTheHostSaysNo) {
  const Json save = {{"cmd", "save"}, {"args", {{"path", "t.xlsx"}}}};
  {
    const Door door(dispatcher, HostPolicy{});
    std::optional<Outcome> done;
    door.call(save.dump(), [&](Outcome o) { done = std::move(o); });
    ASSERT_TRUE(done) << "a sync command finishes before call returns";
    EXPECT_EQ(done->value, thread_name());
  }
  HostPolicy off_caller = recording_policy();
  off_caller.sync_on_caller = false;
  const Door door(dispatcher, off_caller);
  Outcome o = call(door, save);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_NE(o.value, thread_name());
  // The policy still ran, on the caller.
  EXPECT_EQ(seen.size(), 1u);
}

// The line `kalvo invoke` writes and `kalvo serve` sends, for answers and refusals alike.
TEST_F(DoorTest, AnswersAreFramedAsOneCompactLine) {
  // A cell's text may hold bytes that are no UTF-8; the line shows them as U+FFFD.
  registry->add("text", Execution::Async, [](SharedAppState&, const Json& args) {
    return Json{{"é", args.value("t", "")}, {"raw", std::string("a\xff")}, {"n", {1, 2.5}}};
  });
  const Door door(dispatcher, HostPolicy{});
  const std::pair<std::string, std::string> cases[] = {
      {R"({"cmd":"text","args":{"t":"a \"b\"\n"}})",
       "{\"ok\":{\"é\":\"a \\\"b\\\"\\n\",\"raw\":\"a\xef\xbf\xbd\",\"n\":[1,2.5]}}"},
      {R"({"cmd":"nope"})", R"({"err":"command nope not found"})"},
      {R"({"cmd":"echo","args":[]})",
       R"({"err":"invalid request: `args` must be an object, not sequence"})"},
      {std::string(600, '[') + std::string(600, ']'),
       R"({"err":"invalid request: arrays and objects nested deeper than 512 levels"})"},
  };
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_EQ(door.call_and_wait(text).line(), line);
  }
  EXPECT_EQ(door.call_and_wait(oversized_request()).line(),
            R"({"err":"invalid request: a request is longer than 16777216 bytes"})");
}

// What the backend's own commands declare: the hosts' rules for paths hang on this.
TEST(DeclaredPaths, EveryCommandThatTakesAFileSaysHowItUsesIt) {
  Registry registry;
  register_all_commands(registry);
  using Declared = std::vector<std::pair<std::string, PathRole>>;
  const std::pair<std::string, Declared> expected[] = {
      {"load_excel_file", {{"path", PathRole::Read}}},
      {"diagnose_file", {{"path", PathRole::Read}}},
      {"export_xml", {{"path", PathRole::Written}}},
      {"import_archicad_xml", {{"path", PathRole::Read}, {"outPath", PathRole::Written}}},
      {"save_personalizado_exemplo", {{"path", PathRole::Written}}},
      {"save_personalizado_template", {{"path", PathRole::Written}}},
      {"save_secclass_template", {{"path", PathRole::Written}}},
      {"save_wbs_bspt_template", {{"path", PathRole::Written}}},
  };
  size_t with_paths = 0;
  for (const std::string& name : registry.names()) {
    const Command* command = registry.find(name);
    if (command->paths.empty()) continue;
    ++with_paths;
    SCOPED_TRACE(name);
    auto it = std::find_if(std::begin(expected), std::end(expected),
                           [&](const auto& e) { return e.first == name; });
    ASSERT_NE(it, std::end(expected)) << "declares a path it was not expected to";
    ASSERT_EQ(command->paths.size(), it->second.size());
    for (size_t i = 0; i < it->second.size(); ++i) {
      EXPECT_EQ(command->paths[i].key, it->second[i].first);
      EXPECT_EQ(command->paths[i].role, it->second[i].second);
    }
  }
  EXPECT_EQ(with_paths, std::size(expected));
}

}  // namespace
}  // namespace kalvo::commands
