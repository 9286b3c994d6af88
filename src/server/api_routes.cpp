#include "server/api_routes.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>

#include "app/startup.hpp"
#include "assets/mime_types.hpp"
#include "commands/request.hpp"
#include "server/file_names.hpp"
#include "server/invoke_request.hpp"

namespace kalvo::server {
namespace {

namespace fs = std::filesystem;
using commands::Json;
using httplib::Request;
using httplib::Response;

void answer(Response& res, const Json& body, int status = 200) {
  res.status = status;
  res.set_content(compact_json(body), "application/json");
}

Json error_json(std::string text) {
  Json j = Json::object();
  j["err"] = std::move(text);
  return j;
}

Json path_json(const fs::path& p) {
  Json j = Json::object();
  j["path"] = p.string();
  return j;
}

std::string outside_text(std::string_view path) {
  return "Caminho fora da pasta privada do servidor: " + std::string(path);
}

std::string invalid_name_text(std::string_view name) {
  return "Nome de ficheiro inválido: " + std::string(name);
}

void answer_host(Response& res) {
  Json j = Json::object();
  j["name"] = app::kProductName;
  j["version"] = app::kVersion;
  j["host"] = "browser";
  answer(res, j);
}

// {"name": "default.xml"} → a path in a fresh sub-folder, for the page to hand to a saving
// command and download afterwards.
void answer_save_target(const ApiContext& ctx, const Request& req, Response& res) {
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("name") ||
      !body["name"].is_string()) {
    return answer(res, error_json("invalid request: expected an object with a string `name`"), 400);
  }
  auto raw = body["name"].get<std::string>();
  auto name = sanitize_file_name(raw);
  if (!name) return answer(res, error_json(invalid_name_text(raw)), 400);
  answer(res, path_json(ctx.folder.fresh_subfolder() / *name));
}

// Discards whatever of the body is left, so the answer reaches a client still sending.
void drain(const httplib::ContentReader& reader) {
  reader([](const char*, size_t) { return true; });
}

// The body streamed to a file in a fresh sub-folder; over the limit, nothing is kept.
void receive_upload(const ApiContext& ctx, const Request& req, Response& res,
                    const httplib::ContentReader& reader) {
  // The page percent-encodes the name; the library has already decoded every header value.
  const std::string given = req.get_header_value("X-File-Name");
  auto name = sanitize_file_name(given);
  if (!name) {
    drain(reader);
    return answer(res, error_json(invalid_name_text(given)), 400);
  }
  const std::string too_large =
      "Ficheiro demasiado grande: o limite é " + size_limit_text(ctx.upload_limit);
  if (req.has_header("Content-Length") &&
      std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) >
          ctx.upload_limit) {
    drain(reader);
    return answer(res, error_json(too_large), 413);
  }

  const fs::path dir = ctx.folder.fresh_subfolder();
  const fs::path target = dir / *name;
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  std::uint64_t received = 0;
  bool over_limit = false;
  bool write_failed = !out;
  bool complete = reader([&](const char* data, size_t length) {
    if (over_limit || write_failed) return true;
    received += length;
    if (received > ctx.upload_limit) {
      over_limit = true;
    } else if (!out.write(data, static_cast<std::streamsize>(length))) {
      write_failed = true;
    }
    return true;
  });
  out.close();
  if (!complete || over_limit || write_failed || out.fail()) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (over_limit) return answer(res, error_json(too_large), 413);
    if (!complete) return answer(res, error_json("Envio do ficheiro interrompido: " + *name), 400);
    return answer(res, error_json("Não foi possível guardar o ficheiro enviado: " + *name), 500);
  }
  answer(res, path_json(target));
}

void answer_download(const ApiContext& ctx, const Request& req, Response& res) {
  const std::string requested = req.get_param_value("path");
  auto inside = ctx.folder.confine(requested);
  if (!inside) return answer(res, error_json(outside_text(requested)), 403);
  std::error_code ec;
  auto size = fs::is_regular_file(*inside, ec) ? fs::file_size(*inside, ec) : 0;
  auto file = std::make_shared<std::ifstream>(*inside, std::ios::binary);
  if (ec || !fs::is_regular_file(*inside) || !*file) {
    return answer(res, error_json("Ficheiro não encontrado: " + requested), 404);
  }
  const std::string name = inside->filename().string();
  res.set_header("Content-Disposition", attachment_disposition(name));
  res.set_content_provider(
      size, std::string(assets::mime_type_for(name)),
      [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char buffer[64 * 1024];
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
        auto got = file->gcount();
        if (got <= 0) return false;
        return sink.write(buffer, static_cast<size_t>(got));
      });
}

}  // namespace

Json invoke_answer(const ApiContext& ctx, std::string_view body) {
  auto request = commands::decode_request(body);
  if (request.refused()) return commands::refusal_answer(request);
  // A path cut at a NUL would be checked as another path: let the command refuse it whole,
  // with its own text, as `kalvo invoke` does.
  if (!commands::path_argument_has_nul(request.args)) {
    if (auto it = request.args.find("path"); it != request.args.end() && it->is_string()) {
      auto inside = ctx.folder.confine(it->get<std::string>());
      if (!inside) return error_json(outside_text(it->get<std::string>()));
      *it = inside->string();
    }
  }
  return ctx.dispatcher.invoke_and_wait(std::move(request.cmd), std::move(request.args)).to_json();
}

void add_api_routes(httplib::Server& server, const ApiContext& ctx) {
  server.Get("/api/host", [](const Request&, Response& res) { answer_host(res); });
  // Read in pieces so that a body past the request cap is never held whole.
  server.Post("/api/invoke",
              [&ctx](const Request&, Response& res, const httplib::ContentReader& reader) {
                std::string body;
                bool oversized = false;
                reader([&](const char* data, size_t length) {
                  if (!oversized && body.size() + length > commands::kMaxRequestBytes) {
                    oversized = true;
                    std::string().swap(body);
                  }
                  if (!oversized) body.append(data, length);
                  return true;
                });
                answer(res, oversized ? commands::refusal_answer(commands::oversized_request())
                                      : invoke_answer(ctx, body));
              });
  // A request without a body comes without a content reader.
  server.Post("/api/invoke", [&ctx](const Request& req, Response& res) {
    answer(res, invoke_answer(ctx, req.body));
  });
  server.Post("/api/save-target",
              [&ctx](const Request& req, Response& res) { answer_save_target(ctx, req, res); });
  server.Post("/api/upload",
              [&ctx](const Request& req, Response& res, const httplib::ContentReader& reader) {
                receive_upload(ctx, req, res, reader);
              });
  // An empty file comes without a body, and so without a content reader.
  server.Post("/api/upload", [&ctx](const Request& req, Response& res) {
    httplib::ContentReader whole_body(
        [&req](httplib::ContentReceiver receive) {
          return req.body.empty() || receive(req.body.data(), req.body.size());
        },
        [](httplib::MultipartContentHeader, httplib::ContentReceiver) { return false; });
    receive_upload(ctx, req, res, whole_body);
  });
  server.Get("/api/download",
             [&ctx](const Request& req, Response& res) { answer_download(ctx, req, res); });
}

}  // namespace kalvo::server
