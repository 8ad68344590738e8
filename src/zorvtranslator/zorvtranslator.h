// Copyright (c) ZORV framework authors. Process-wide translation: Qt's, the report library's, the product's
// and a dynamic catalogue, switched together by one ISO code.
#pragma once

#include "zorvtranslator_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

/*
 * The first call of any of the four functions below creates the process-wide translation state and installs its
 * four translators in the application object, which must exist by then: without one Qt refuses them (with its own
 * warning) and they stay without effect for the rest of the process. At process exit the state removes them again
 * while the application object still exists.
 */
namespace ZORV {

/**
 * One dynamic translation: for the ISO code @c isoCode (for example "de_DE", compared byte for byte with the
 * current code), the translation of the source text @c key in the Qt translation context @c context (the class
 * name that @c tr passes), with Qt's disambiguation comment @c disambiguation (empty for none). The byte fields
 * hold UTF-8.
 */
struct TranslationEntry
{
    QByteArray isoCode;
    QByteArray context;
    QByteArray key;
    QByteArray disambiguation;
    QString translation;
};

/// The dynamic catalogue: entries of any number of ISO codes, in the order given.
using TranslationCatalog = QList<TranslationEntry>;

/**
 * Switches Qt's own catalogue ("qt_" + language from Qt's translations directory), the report catalogue
 * "kdreports.qm" and the product catalogue @p qmPrefix + ".qm" to @p isoCode (language and territory joined by
 * "_"), and makes the dynamic catalogue answer the entries of that code. The product and report catalogues are
 * searched in the language directory @p isoCode under, in this order, the application directory's
 * "translations/", its "../translations/" and the home directory's "translations/"; the first directory whose file
 * loads wins. A code that does not split into exactly language and territory writes a Qt warning and leaves Qt's
 * catalogue as it was. A code that is not one plain directory name (it holds "/", or is "." or "..") is refused:
 * false, a Qt warning naming the code, nothing searched or loaded, and the current code and prefix kept. Every
 * other switch loads or empties the installed translators, upon which Qt posts QEvent::LanguageChange to the
 * application object.
 *
 * The code and prefix (unless refused) are stored even when nothing loads. Returns true when the product catalogue
 * holds translations afterwards, or at once, without any search, when code and prefix are both unchanged.
 *
 * Call from the main thread, after the application object exists and while no other thread translates.
 */
ZORVTRANSLATOR_EXPORT bool setTranslationLocale(const QByteArray& isoCode, const QString& qmPrefix);

/// The current ISO code (for example "de_DE"); empty before the first switch.
ZORVTRANSLATOR_EXPORT QByteArray translationLocale();

/**
 * Replaces the dynamic catalogue with @p catalog and forgets the MD5 sum of the last JSON document. Its entries
 * of the current ISO code take precedence over every .qm catalogue. Main thread only, while no thread translates.
 */
ZORVTRANSLATOR_EXPORT void setTranslationCatalog(const TranslationCatalog& catalog);

/**
 * Replaces the dynamic catalogue from a JSON document {"translations": [{"isoCode", "context", "key",
 * "disambiguation", "translation"}, ...]} (UTF-8; in qCompress form when @p bCompressed), unless @p md5Sum equals
 * the sum given with the last document read (the sum is the caller's; it is compared, never computed).
 *
 * Returns true only when the sum is unchanged (nothing read or changed). Returns false both when the document was
 * read and when it was rejected (not JSON, top level not an object, "translations" missing or not an array, or
 * data that does not uncompress); a rejected document keeps the previous catalogue and sum. Members missing or not
 * strings give empty fields; an entry whose "translation" is missing or not a string answers nothing, so the next
 * catalogue is asked, while an empty string translates its text to the empty text. Main thread only, while no
 * thread translates.
 */
ZORVTRANSLATOR_EXPORT bool setTranslationDataJson(
    const QByteArray& jsonData, const QByteArray& md5Sum, bool bCompressed);

} // namespace ZORV
