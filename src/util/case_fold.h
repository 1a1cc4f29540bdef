#pragma once
// Letter case folded as the page folds it for names a person or model may
// write in any script ("été" and "Été" are the same sheet name): each code
// point to its simple lower case (Unicode's one-to-one mapping, so "İ" folds
// to "i"). Bytes that are not UTF-8 stay as they are.
#include <string>
#include <string_view>

namespace tabrelle {

std::string fold_case(std::string_view text);

}  // namespace tabrelle
