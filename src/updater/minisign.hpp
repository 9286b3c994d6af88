#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvo::updater::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": Ed25519 over the BLAKE2b-512 of the file; "Ed": over the file
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// The key from the base64 text of a public key file, or from the bare key line.
PublicKey parse_public_key(std::string_view base64_text);
// A signature file's four lines.
Signature parse_signature(std::string_view text);

// Key id as minisign prints it (16 upper-case hex digits).
std::string key_id_text(const KeyId& id);

// Checks that the signature is by this key and that its trusted comment is the one signed
// (the global signature covers the file's signature and the comment, not the file), so a
// comment can be trusted before the file is fetched. Throws UpdateError with the reason.
void verify_signer_and_comment(const PublicKey& key, const Signature& sig);

// Checks verify_signer_and_comment() and the signature of the file at `path`. `max_bytes`
// bounds what a legacy signature reads into memory.
void verify_file(const PublicKey& key, const Signature& sig, const std::string& path,
                 uint64_t max_bytes);

}  // namespace kalvo::updater::minisign
