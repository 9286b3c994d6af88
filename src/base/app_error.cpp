#include "base/app_error.hpp"

namespace kalvo {

std::string_view AppError::prefix(Kind kind) {
  switch (kind) {
    case Kind::FileRead:
      return "Erro ao ler ficheiro: ";
    case Kind::ExcelProcessing:
      return "Erro ao processar Excel: ";
    case Kind::XmlGeneration:
      return "Erro ao gerar XML: ";
    case Kind::Validation:
      return "Erro de validação: ";
    case Kind::InvalidMapping:
      return "Mapeamento inválido: ";
    case Kind::SheetNotFound:
      return "Folha não encontrada: ";
    case Kind::ColumnNotFound:
      return "Coluna não encontrada: ";
    case Kind::InvalidState:
      return "Estado inválido: ";
  }
  return "";
}

AppError::AppError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), display_(std::string(prefix(kind)) + detail_) {}

}  // namespace kalvo
