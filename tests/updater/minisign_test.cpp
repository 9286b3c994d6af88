// Reading minisign's key and signature files as the minisign tool writes them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/harness/tools.hpp"
#include "updater/minisign.hpp"
#include "updater/update_error.hpp"

namespace kalvo::updater::minisign {
namespace {

using namespace test::updater;
using ::testing::HasSubstr;

class MinisignFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    key_ = new KeyPair(make_key_pair(dir_->path(), "k"));
  }
  static void TearDownTestSuite() {
    delete key_;
    delete dir_;
  }
  static TempDir* dir_;
  static KeyPair* key_;
};
TempDir* MinisignFiles::dir_ = nullptr;
KeyPair* MinisignFiles::key_ = nullptr;

TEST_F(MinisignFiles, TheKeyFileInBase64AndItsBareKeyLineAreTheSameKey) {
  EXPECT_EQ(key_->public_base64.size(), 152u);
  std::string file = read_file(key_->public_file);
  std::string line = file.substr(file.find('\n') + 1);
  line = line.substr(0, line.find('\n'));
  PublicKey from_file = parse_public_key(key_->public_base64);
  PublicKey from_line = parse_public_key(line);
  EXPECT_EQ(from_file.key_id, from_line.key_id);
  EXPECT_EQ(from_file.key, from_line.key);
  // minisign names the key by the same id in the file's comment.
  EXPECT_THAT(file, HasSubstr(key_id_text(from_file.key_id)));
}

TEST_F(MinisignFiles, ASignatureFileGivesItsKeyIdFormAndTrustedComment) {
  std::string file = dir_->path() + "/package";
  write_file(file, "package bytes");
  for (bool legacy : {false, true}) {
    Signature sig = parse_signature(sign(*key_, file, "version:2.0.7 file:package", legacy));
    EXPECT_EQ(sig.prehashed, !legacy);
    EXPECT_EQ(sig.key_id, parse_public_key(key_->public_base64).key_id);
    EXPECT_EQ(sig.trusted_comment, "version:2.0.7 file:package");
    verify_file(parse_public_key(key_->public_base64), sig, file, 1 << 20);
  }
}

TEST_F(MinisignFiles, RefusesWhatIsNotAKeyOrASignature) {
  const std::pair<std::string, const char*> keys[] = {
      {"", "nenhuma chave configurada"},
      {"not base64 at all!", "não é base64"},
      {"dW50cnVzdGVkIGNvbW1lbnQ6IHgKeHl6Cg==", "não é uma chave minisign"},
      {"aGVsbG8gd29ybGQ=", "não é um ficheiro de chave pública minisign"},
  };
  for (const auto& [text, reason] : keys) {
    try {
      parse_public_key(text);
      ADD_FAILURE() << "accepted key " << text;
    } catch (const UpdateError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Chave pública de atualização inválida: "));
      EXPECT_THAT(e.what(), HasSubstr(reason)) << text;
    }
  }
  const std::pair<std::string, const char*> signatures[] = {
      {"", "não é um ficheiro de assinatura minisign"},
      {"untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n", "algoritmo de assinatura"},
      {"untrusted comment: x\nRUQ=\nno trusted comment\nAAAA\n", "não é um ficheiro de assinatura"},
  };
  for (const auto& [text, reason] : signatures) {
    try {
      parse_signature(text);
      ADD_FAILURE() << "accepted signature " << text;
    } catch (const UpdateError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Assinatura da atualização inválida: "));
      EXPECT_THAT(e.what(), HasSubstr(reason)) << text;
    }
  }
}

}  // namespace
}  // namespace kalvo::updater::minisign
