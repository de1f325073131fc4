#include <cstdlib>

#include "i18n/language.h"

namespace i18n {

Language userLanguage() {
  return languageFromEnvironment([](const char* name) { return std::getenv(name); });
}

}  // namespace i18n
