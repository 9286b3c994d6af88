#include <gtest/gtest.h>

#include "base/app_error.hpp"
#include "base/unicode.hpp"

namespace kalvo {
namespace {

// A reader message quoting a tag name of a hostile part: the bytes are not UTF-8, the text
// shown to the user must be.
TEST(AppErrorText, DetailQuotingInvalidBytesIsShownAsValidUtf8) {
  AppError e(AppError::Kind::ExcelProcessing, "Xml error: mismatched end tag </\xff\xfe>");
  EXPECT_EQ(e.display(),
            "Erro ao processar Excel: Xml error: mismatched end tag </\xEF\xBF\xBD\xEF\xBF\xBD>");
  EXPECT_EQ(text::make_valid_utf8(e.display()), e.display());
  AppError fine(AppError::Kind::SheetNotFound, "Folha ç");
  EXPECT_EQ(fine.display(), "Folha não encontrada: Folha ç");
}

}  // namespace
}  // namespace kalvo
