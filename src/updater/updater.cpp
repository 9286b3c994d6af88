#include "updater/updater.hpp"

#include <system_error>

#include "base/log.hpp"
#include "updater/https_client.hpp"
#include "updater/install.hpp"
#include "updater/minisign.hpp"
#include "updater/temp_file.hpp"
#include "updater/update_error.hpp"
#include "updater/version.hpp"

namespace kalvo::updater {
namespace {

spdlog::logger& updater_log() { return log::target("kalvo_lib::updater"); }

constexpr const char* kCheckFailed = "Verificação de atualizações falhou: ";
constexpr const char* kDownloadFailed = "Transferência da atualização falhou: ";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool is_https(std::string_view url) { return url.rfind("https://", 0) == 0; }

std::string check_url(const Settings& s, std::string_view current_version) {
  std::string url = s.endpoint;
  replace_all(url, "{{target}}", https::escape(s.target));
  replace_all(url, "{{arch}}", https::escape(s.arch));
  replace_all(url, "{{current_version}}", https::escape(current_version));
  return url;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The value of the "key:value" word of the trusted comment, or "" when it has none.
std::string comment_field(std::string_view comment, std::string_view key) {
  size_t pos = 0;
  while (pos < comment.size()) {
    size_t start = comment.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    size_t end = comment.find_first_of(" \t", start);
    std::string_view word =
        comment.substr(start, end == std::string_view::npos ? end : end - start);
    if (word.size() > key.size() && word.substr(0, key.size()) == key && word[key.size()] == ':')
      return std::string(word.substr(key.size() + 1));
    pos = end == std::string_view::npos ? comment.size() : end;
  }
  return {};
}

// The trusted comment, as scripts/release writes it: "version:V target:T arch:A file:NAME".
void check_trusted_comment(const minisign::Signature& sig, const Release& release,
                           const Settings& s) {
  const std::string prefix = "Assinatura da atualização inválida: o comentário de confiança ";
  std::string version = comment_field(sig.trusted_comment, "version");
  if (version != release.version)
    throw UpdateError(prefix + (version.empty()
                                    ? "não indica a versão"
                                    : "indica a versão " + version + ", não " + release.version));
  // A package built for another system or processor must never replace these executables.
  std::string target = comment_field(sig.trusted_comment, "target");
  if (target.empty()) throw UpdateError(prefix + "não indica o sistema");
  std::string arch = comment_field(sig.trusted_comment, "arch");
  if (arch.empty()) throw UpdateError(prefix + "não indica a arquitetura");
  if (target != s.target || arch != s.arch)
    throw UpdateError("Atualização recusada: a versão " + release.version + " é para " + target +
                      " " + arch + " e esta aplicação é para " + s.target + " " + s.arch);
  std::string file = comment_field(sig.trusted_comment, "file");
  std::string expected = package_file_name(release.url);
  if (file != expected)
    throw UpdateError(prefix + (file.empty() ? "não indica o ficheiro"
                                             : "indica o ficheiro " + file + ", não " + expected));
}

// The release's signature, by the configured key, with a signed trusted comment that names
// this version, this updater's system and processor, and the file (what can be checked before
// the package is fetched).
minisign::Signature verify_release_signature(const minisign::PublicKey& key, const Release& release,
                                             const Settings& s) {
  minisign::Signature sig = minisign::parse_signature(release.signature);
  minisign::verify_signer_and_comment(key, sig);
  check_trusted_comment(sig, release, s);
  return sig;
}

// Streams the package into `file`, reporting events and holding to the size cap.
void download(const Settings& s, const Release& release, TempFile& file,
              const ProgressCallback& on_event) {
  const uint64_t cap = release.size.value_or(s.max_package_bytes);
  uint64_t received = 0, unreported = 0;
  auto emit = [&](const DownloadEvent& e) {
    if (on_event) on_event(e);
  };
  https::Sink sink;
  sink.on_start = [&](std::optional<uint64_t> server_length) -> std::string {
    if (server_length && *server_length > cap)
      return release.size ? "o servidor anuncia " + std::to_string(*server_length) +
                                " bytes, mais do que o tamanho declarado (" +
                                std::to_string(*release.size) + " bytes)"
                          : "o servidor anuncia " + std::to_string(*server_length) +
                                " bytes, mais do que o limite de " + std::to_string(cap);
    emit(Started{release.size ? release.size : server_length});
    return {};
  };
  sink.on_data = [&](std::string_view piece) -> std::string {
    if (received + piece.size() > cap)
      return release.size ? "o pacote é maior do que o tamanho declarado (" +
                                std::to_string(*release.size) + " bytes)"
                          : "o pacote passa o limite de " + std::to_string(cap) + " bytes";
    if (std::string err = file.write(piece); !err.empty())
      return "não se escreve em " + file.path() + ": " + err;
    received += piece.size();
    unreported += piece.size();
    if (unreported >= s.progress_step_bytes) {
      emit(Progress{unreported});
      unreported = 0;
    }
    return {};
  };
  https::Outcome out = https::get(release.url, s, std::chrono::seconds(0), sink);
  if (!out.error.empty()) throw UpdateError(kDownloadFailed + out.error);
  if (out.status != 200)
    throw UpdateError(kDownloadFailed + std::string("o servidor respondeu HTTP ") +
                      std::to_string(out.status));
  if (release.size && received != *release.size)
    throw UpdateError(kDownloadFailed + std::string("pacote incompleto: recebidos ") +
                      std::to_string(received) + " de " + std::to_string(*release.size) + " bytes");
  if (std::string err = file.close(); !err.empty())
    throw UpdateError(kDownloadFailed + file.path() + ": " + err);
  if (unreported > 0) emit(Progress{unreported});
  emit(Finished{});
}

}  // namespace

std::optional<Release> check(const Settings& settings, std::string_view current_version) {
  if (settings.endpoint.empty())
    throw UpdateError(
        "Atualizações não configuradas: esta versão não tem servidor de atualizações");
  minisign::PublicKey key = minisign::parse_public_key(settings.public_key);
  if (!is_valid_version(current_version))
    throw UpdateError(kCheckFailed + std::string("versão instalada inválida: '") +
                      std::string(current_version) + "'");
  std::string url = check_url(settings, current_version);
  if (!is_https(url))
    throw UpdateError(kCheckFailed + std::string("o endereço não é https: ") + url);

  updater_log().info("checking for updates at {}", url);
  std::string body;
  https::Sink sink;
  sink.on_data = [&](std::string_view piece) -> std::string {
    if (body.size() + piece.size() > settings.max_description_bytes)
      return "a resposta passa o limite de " + std::to_string(settings.max_description_bytes) +
             " bytes";
    body.append(piece);
    return {};
  };
  https::Outcome out = https::get(url, settings, settings.check_timeout, sink);
  if (!out.error.empty()) throw UpdateError(kCheckFailed + out.error);
  if (out.status == 204 || (out.status == 200 && blank(body))) return std::nullopt;
  if (out.status != 200)
    throw UpdateError(kCheckFailed + std::string("o servidor respondeu HTTP ") +
                      std::to_string(out.status));

  Release release = parse_release_description(body, current_version);
  if (compare_versions(release.version, current_version) <= 0) {
    updater_log().info("offered version {} is not newer than {}", release.version, current_version);
    return std::nullopt;
  }
  if (!is_https(release.url))
    throw UpdateError("Descrição da versão inválida: o pacote não é servido por https: " +
                      release.url);
  // A release whose signature cannot be this version's is never offered to the user.
  verify_release_signature(key, release, settings);
  updater_log().info("version {} is available", release.version);
  return release;
}

void download_and_install(const Settings& settings, const Release& release,
                          const ProgressCallback& on_event) {
  minisign::PublicKey key = minisign::parse_public_key(settings.public_key);
  if (compare_versions(release.version, release.current_version) <= 0)
    throw UpdateError("Atualização recusada: a versão " + release.version +
                      " não é mais recente do que a instalada (" + release.current_version + ")");
  if (!is_https(release.url))
    throw UpdateError(kDownloadFailed + std::string("o pacote não é servido por https: ") +
                      release.url);
  if (release.size && *release.size > settings.max_package_bytes)
    throw UpdateError(kDownloadFailed + std::string("o pacote declara ") +
                      std::to_string(*release.size) + " bytes, mais do que o limite de " +
                      std::to_string(settings.max_package_bytes));
  // Checked again before anything is fetched: the release may not come from check().
  minisign::Signature sig = verify_release_signature(key, release, settings);
  ensure_install_dir_writable(settings);
  const std::string folder = download_folder(settings);
  InstallLock lock(folder);
  remove_stale_files(settings);

  TempFile package = [&] {
    try {
      return TempFile(folder, std::string(kDownloadStem));
    } catch (const std::system_error& e) {
      throw UpdateError(not_writable_text(folder, e.code().message()));
    }
  }();
  updater_log().info("downloading {} into {}", release.url, package.path());
  download(settings, release, package, on_event);
  minisign::verify_file(key, sig, package.path(), settings.max_package_bytes);
  install_package(package, release, settings);
  updater_log().info("version {} installed from {}", release.version, folder);
}

}  // namespace kalvo::updater
