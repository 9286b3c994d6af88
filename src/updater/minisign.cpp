#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "base/native_path.hpp"
#include "updater/update_error.hpp"

namespace kalvo::updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

void init_sodium() {
  if (sodium_init() < 0) throw UpdateError("Assinatura da atualização: libsodium não inicia");
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

[[noreturn]] void bad_key(const std::string& detail) {
  throw UpdateError("Chave pública de atualização inválida: " + detail);
}

[[noreturn]] void bad_signature(const std::string& detail) {
  throw UpdateError("Assinatura da atualização inválida: " + detail);
}

PublicKey key_from_line(std::string_view line) {
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    bad_key("não é uma chave minisign");
  PublicKey k;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, k.key_id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), k.key.begin());
  return k;
}

}  // namespace

PublicKey parse_public_key(std::string_view base64_text) {
  init_sodium();
  while (!base64_text.empty() && (base64_text.back() == '\n' || base64_text.back() == ' '))
    base64_text.remove_suffix(1);
  if (base64_text.empty()) bad_key("nenhuma chave configurada");
  auto file = base64_decode(base64_text);
  if (file && file->size() == 42) return key_from_line(base64_text);
  if (!file) bad_key("não é base64");
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto lines = lines_of(text);
  if (lines.size() < 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    bad_key("não é um ficheiro de chave pública minisign");
  return key_from_line(lines[1]);
}

Signature parse_signature(std::string_view text) {
  init_sodium();
  auto lines = lines_of(text);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    bad_signature("não é um ficheiro de assinatura minisign");
  auto sig = base64_decode(lines[1]);
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'D' && (*sig)[1] != 'd'))
    bad_signature("algoritmo de assinatura desconhecido");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) bad_signature("assinatura global mal formada");
  Signature s;
  s.prehashed = (*sig)[1] == 'D';
  std::copy(sig->begin() + 2, sig->begin() + 10, s.key_id.begin());
  std::copy(sig->begin() + 10, sig->end(), s.signature.begin());
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy(global->begin(), global->end(), s.global_signature.begin());
  return s;
}

std::string key_id_text(const KeyId& id) {
  std::string out;
  char buf[3];
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%02X", id[i]);
    out += buf;
  }
  // minisign prints the id without leading zeros; show it the way the key file names it.
  const auto first = out.find_first_not_of('0');
  return first == std::string::npos ? "0" : out.substr(first);
}

void verify_signer_and_comment(const PublicKey& key, const Signature& sig) {
  init_sodium();
  if (sig.key_id != key.key_id)
    bad_signature("assinada pela chave " + key_id_text(sig.key_id) + ", não pela chave " +
                  key_id_text(key.key_id) + " desta aplicação");
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    bad_signature("o comentário de confiança não tem assinatura válida");
}

void verify_file(const PublicKey& key, const Signature& sig, const std::string& path,
                 uint64_t max_bytes) {
  verify_signer_and_comment(key, sig);
  std::ifstream in(native_path(path), std::ios::binary);
  if (!in) bad_signature("o pacote descarregado não se abre");
  std::vector<unsigned char> message;
  std::vector<char> buf(1 << 16);
  if (sig.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0)
      crypto_generichash_update(&state, reinterpret_cast<unsigned char*>(buf.data()),
                                size_t(in.gcount()));
    message.resize(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
  } else {
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
      if (message.size() + uint64_t(in.gcount()) > max_bytes)
        bad_signature("pacote demasiado grande para uma assinatura sem pré-hash");
      message.insert(message.end(), buf.begin(), buf.begin() + in.gcount());
    }
  }
  if (in.bad()) bad_signature("o pacote descarregado não se lê");
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0)
    bad_signature("a assinatura não corresponde ao pacote");
}

}  // namespace kalvo::updater::minisign
