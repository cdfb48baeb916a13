#pragma once
// Language of a request and translation of texts, values and whole pages. German is the source
// language; a text is translated only when the table holds it whole.
#include <nlohmann/json.hpp>

#include "i18n/language.hpp"
#include "i18n/page_translation.hpp"
#include "i18n/text_translation.hpp"
#include "i18n/value_translation.hpp"
