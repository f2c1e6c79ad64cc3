/* ICU's own switches for a smaller build (uconfig.h reads this file when
 * UCONFIG_USE_LOCAL is defined): the parts of ICU that the core never calls
 * are left out of the Windows build of the terminal runner. The core uses
 * UnicodeString's case mappings (title case needs break iteration), the
 * character properties and RegexPattern; nothing of formatting, collation,
 * transliteration, IDNA or the legacy code-page converters.
 * scripts/mingw-libraries.sh puts this file into ICU's headers as
 * unicode/uconfig_local.h, and windows/core_files.cmake defines
 * UCONFIG_USE_LOCAL for every user of those headers. */
#ifndef QUELLVAR_ICU_UCONFIG_LOCAL_H
#define QUELLVAR_ICU_UCONFIG_LOCAL_H
#define UCONFIG_NO_FORMATTING 1
#define UCONFIG_NO_COLLATION 1
#define UCONFIG_NO_TRANSLITERATION 1
#define UCONFIG_NO_IDNA 1
#define UCONFIG_NO_LEGACY_CONVERSION 1
#define UCONFIG_NO_SERVICE 1
#endif
