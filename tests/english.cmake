# Read by ctest as it loads the tests: every test runs in the C locale, so that the texts the
# tests read are the English ones whatever the language of the one who runs them. The cases of
# another language (tests/i18n) set their own variables.
set(ENV{LC_ALL} C.UTF-8)
