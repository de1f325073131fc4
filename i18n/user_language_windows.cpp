#include <windows.h>

#include "i18n/language.h"

namespace i18n {

// The language of the user's menus and dialogs, which Windows' own programs speak to them in
// (under Wine, taken from LANG and its kind).
Language userLanguage() {
  return languageFromUiLanguage(GetUserDefaultUILanguage());
}

}  // namespace i18n
