#pragma once

#include <string_view>

#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "engine/secclass_converter.hpp"
#include "engine/validation.hpp"
#include "engine/wbs_converter.hpp"

namespace kalvo::commands {

// {"issue_type", "message", "sheet", "row" (null when absent)}
Json to_json(const ValidationIssue& issue);
// {"is_valid", "issues"}
Json to_json(const ValidationResult& result);
// {"node_count", "validation", "stats": {"tables_processed", "rows_processed",
//  "intermediate_nodes_created"}}
Json to_json(const SecclassConvertResult& result);
// {"node_count", "validation", "bspt_detected", "system_name", "stats": {"groups", "articles",
//  "informatives_created", "examples_created"}}
Json to_json(const WbsConvertResult& result);
// {"node_count", "validation"}
Json to_json(const CustomConvertResult& result);

// The option records under `key`, decoded as the bridge does: an object with the fields, or
// an array holding them in declaration order; failures carry the bridge's texts.
SecclassConvertOptions decode_secclass_options(const Args& args, std::string_view key);
WbsConvertOptions decode_wbs_options(const Args& args, std::string_view key);

}  // namespace kalvo::commands
