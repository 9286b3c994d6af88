#include "server/api_routes.hpp"

#include <fcntl.h>
#include <microhttpd.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <fstream>
#include <memory>
#include <system_error>

#include "app/startup.hpp"
#include "assets/mime_types.hpp"
#include "base/native_path.hpp"
#include "commands/request.hpp"
#include "server/file_names.hpp"

namespace kalvo::server {
namespace {

namespace fs = std::filesystem;
using commands::Json;

Json error_json(std::string text) {
  Json j = Json::object();
  j["err"] = std::move(text);
  return j;
}

Json path_json(const fs::path& p) {
  Json j = Json::object();
  j["path"] = utf8_path(p);
  return j;
}

std::string outside_text(std::string_view path) {
  return "Caminho fora da pasta privada do servidor: " + std::string(path);
}

// A body kept up to `cap` bytes; past it only the fact is kept, so it is never held whole.
struct CappedBody {
  explicit CappedBody(size_t limit) : cap(limit) {}
  void add(const char* data, size_t size) {
    if (over) return;
    if (bytes.size() + size > cap) {
      over = true;
      std::string().swap(bytes);
    } else {
      bytes.append(data, size);
    }
  }
  size_t cap;
  std::string bytes;
  bool over = false;
};

// The whole body gathered, then `answer(body)`.
template <typename Answer>
HttpHandling with_body(Answer answer) {
  auto body = std::make_shared<CappedBody>(commands::kMaxRequestBytes);
  HttpHandling h;
  h.body = [body](const char* data, size_t size) { body->add(data, size); };
  h.end = [body, answer = std::move(answer)](HttpReply reply) { answer(*body, reply); };
  return h;
}

// The body read and dropped, so that the answer reaches a client still sending, then `body`.
HttpHandling after_discarding_body(Json body, int status) {
  HttpHandling h;
  h.end = [body = std::move(body), status](HttpReply reply) { reply(json_response(body, status)); };
  return h;
}

HttpResponse host_response(const ApiContext& ctx) {
  Json j = Json::object();
  j["name"] = app::kProductName;
  j["version"] = app::kVersion;
  j["host"] = "browser";
  if (ctx.installs_updates) j["updates"] = "install";
  if (ctx.names_files) j["files"] = "named";
  if (ctx.system_pickers) j["pickers"] = "system";
  return json_response(j);
}

// A call whose X-Progress-Id names an id is followed on the board until it answers.
HttpHandling invoke_handling(const ApiContext& ctx, const HttpRequest& req) {
  std::string id(req.header_value("X-Progress-Id"));
  if (!ProgressBoard::valid_id(id)) id.clear();
  return with_body([&ctx, id](const CappedBody& body, const HttpReply& reply) {
    commands::CallContext context;
    if (!id.empty()) {
      ctx.progress.start(id);
      context.progress = [&ctx, id](double fraction) { ctx.progress.set(id, fraction); };
    }
    auto answer = [&ctx, id, reply](commands::Outcome outcome) {
      if (!id.empty()) ctx.progress.forget(id);
      reply(json_response(outcome.to_json()));
    };
    if (body.over) return ctx.door.call(commands::oversized_request(), answer);
    ctx.door.call(body.bytes, answer, std::move(context));
  });
}

// {"ok": FRACTION} of the call followed under `id`; {"ok": null} before its first report, and
// when no call of that id is under way (it has answered).
HttpResponse progress_response(const ApiContext& ctx, const HttpRequest& req) {
  const std::string id = req.query_value("id");
  Json j = Json::object();
  const auto fraction = ProgressBoard::valid_id(id) ? ctx.progress.get(id) : std::nullopt;
  j["ok"] = fraction ? Json(*fraction) : Json(nullptr);
  return json_response(j);
}

// {"name": "default.xml"} → a path in a fresh sub-folder, for the page to hand to a saving
// command and download afterwards.
HttpResponse save_target_response(const ApiContext& ctx, const CappedBody& body) {
  Json request = body.over ? Json() : Json::parse(body.bytes, nullptr, false);
  if (request.is_discarded() || !request.is_object() || !request.contains("name") ||
      !request["name"].is_string()) {
    return json_response(error_json("invalid request: expected an object with a string `name`"),
                         400);
  }
  auto raw = request["name"].get<std::string>();
  auto name = sanitize_file_name(raw);
  if (!name) return json_response(error_json(invalid_file_name_text(raw)), 400);
  return json_response(path_json(ctx.folder.fresh_subfolder() / *name));
}

// One upload streamed to a file in a fresh sub-folder; the folder goes unless it completes.
class Upload {
 public:
  Upload(const ApiContext& ctx, const std::string& name)
      : limit_(ctx.upload_limit),
        dir_(ctx.folder.fresh_subfolder()),
        target_(dir_ / native_path(name)),
        out_(target_, std::ios::binary | std::ios::trunc),
        write_failed_(!out_),
        name_(name) {}
  // An upload cut off midway leaves nothing.
  ~Upload() {
    if (!settled_) discard();
  }
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;

  void write(const char* data, size_t size) {
    if (over_limit_ || write_failed_) return;
    received_ += size;
    if (received_ > limit_) {
      over_limit_ = true;
    } else if (!out_.write(data, static_cast<std::streamsize>(size))) {
      write_failed_ = true;
    }
  }

  // Whatever is refused is gone before the answer leaves.
  HttpResponse finish() {
    out_.close();
    settled_ = true;
    if (over_limit_) {
      discard();
      return json_response(error_json(too_large_text(limit_)), 413);
    }
    if (write_failed_ || out_.fail()) {
      discard();
      return json_response(error_json("Não foi possível guardar o ficheiro enviado: " + name_),
                           500);
    }
    return json_response(path_json(target_));
  }

  static std::string too_large_text(std::uint64_t limit) {
    return "Ficheiro demasiado grande: o limite é " + size_limit_text(limit);
  }

 private:
  void discard() {
    out_.close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::uint64_t limit_;
  fs::path dir_;
  fs::path target_;
  std::ofstream out_;
  std::uint64_t received_ = 0;
  bool over_limit_ = false;
  bool write_failed_;
  bool settled_ = false;
  std::string name_;
};

HttpHandling upload_handling(const ApiContext& ctx, const HttpRequest& req) {
  // The page percent-encodes the name.
  std::string given(req.header_value("X-File-Name"));
  given.resize(MHD_http_unescape(given.data()));
  auto name = sanitize_file_name(given);
  if (!name) return after_discarding_body(error_json(invalid_file_name_text(given)), 400);
  // The framing checks let only one decimal Content-Length through.
  const std::string_view length = req.header_value("Content-Length");
  if (!length.empty() && std::stoull(std::string(length)) > ctx.upload_limit) {
    return after_discarding_body(error_json(Upload::too_large_text(ctx.upload_limit)), 413);
  }
  auto upload = std::make_shared<Upload>(ctx, *name);
  HttpHandling h;
  h.body = [upload](const char* data, size_t size) { upload->write(data, size); };
  h.end = [upload](HttpReply reply) { reply(upload->finish()); };
  return h;
}

// Opened without blocking and its type read from the descriptor, so that a FIFO or a device
// in the folder is a 404 at once, and nothing can be swapped in between check and open.
HttpResponse download_response(const ApiContext& ctx, const HttpRequest& req) {
  const std::string requested = req.query_value("path");
  auto inside = ctx.folder.confine(requested);
  if (!inside) return json_response(error_json(outside_text(requested)), 403);
  HttpResponse res;
#ifdef _WIN32
  res.file = ::_wopen(inside->c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  struct _stat64 st {};
  if (res.file < 0 || _fstat64(res.file, &st) != 0 || !(st.st_mode & _S_IFREG)) {
#else
  res.file = ::open(inside->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (res.file < 0 || fstat(res.file, &st) != 0 || !S_ISREG(st.st_mode)) {
#endif
    return json_response(error_json("Ficheiro não encontrado: " + requested), 404);
  }
  res.file_size = static_cast<std::uint64_t>(st.st_size);
  const std::string name = utf8_path(inside->filename());
  res.set_header("Content-Type", std::string(assets::mime_type_for(name)));
  res.set_header("Content-Disposition", attachment_disposition(name));
  return res;
}

HttpHandling now(HttpResponse response) {
  HttpHandling h;
  h.now.emplace(std::move(response));
  return h;
}

}  // namespace

commands::HostPolicy serve_policy(const PrivateFolder& folder, const NamedFiles& named) {
  commands::HostPolicy policy;
  policy.paths = [&folder, &named](const commands::PathUse& use,
                                   std::string& path) -> std::optional<std::string> {
    if (use.role == commands::PathRole::Read && named.readable(path)) return std::nullopt;
    auto inside = folder.confine(path);
    if (!inside) return outside_text(path);
    path = utf8_path(*inside);
    return std::nullopt;
  };
  // A sync command runs where it is called, and a slow save would hold every connection.
  policy.sync_on_caller = false;
  return policy;
}

ApiContext::ApiContext(commands::Dispatcher& commands, const PrivateFolder& private_folder,
                       std::uint64_t limit)
    : dispatcher(commands),
      folder(private_folder),
      upload_limit(limit),
      door(commands, serve_policy(private_folder, named)) {}

HttpResponse json_response(const Json& body, int status) {
  HttpResponse res;
  res.status = status;
  res.set_content(commands::compact_json(body), "application/json");
  return res;
}

std::optional<HttpHandling> api_handling(const ApiContext& ctx, const HttpRequest& req) {
  const bool get = req.method == "GET" || req.method == "HEAD";
  const bool post = req.method == "POST";
  if (get && req.path == "/api/host") return now(host_response(ctx));
  if (get && req.path == "/api/download") return now(download_response(ctx, req));
  if (get && req.path == "/api/progress") return now(progress_response(ctx, req));
  if (post && req.path == "/api/invoke") return invoke_handling(ctx, req);
  if (post && req.path == "/api/upload") return upload_handling(ctx, req);
  if (post && ctx.names_files && req.path == "/api/named-files") {
    Json j = Json::object();
    j["ok"] = ctx.named.take();
    return now(json_response(j));
  }
  if (post && req.path == "/api/save-target") {
    return with_body([&ctx](const CappedBody& body, const HttpReply& reply) {
      reply(save_target_response(ctx, body));
    });
  }
  return std::nullopt;
}

}  // namespace kalvo::server
