// Copyright (c) ZORV framework authors.
// The dynamic translator on its own: the JSON reader, the MD5 guard and the lookup. The current ISO code of the
// process is de_DE from initTestCase on, so catalogue changes rebuild the lookup for de_DE.
#include "zorvtranslator.h"
#include "zorvtranslator_p.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// "context/key/disambiguation=translation"; an empty translation means a miss (a null answer). An empty
// disambiguation is asked as a null pointer.
void checkProbes(const ZORV::Translator& translator, const QStringList& probes)
{
    // Each probe is split at its first '=', and section(1) keeps everything after it, so an
    // expected text may itself contain '='. The request is then split on '/' into context, key and
    // disambiguation. For example, "Demo/Hello/greeting=Servus" asks context "Demo", key "Hello"
    // and disambiguation "greeting", and expects "Servus".
    for (const QString& probe : probes) {
        const QString request = probe.section(QLatin1Char('='), 0, 0);
        const QString expected = probe.section(QLatin1Char('='), 1);
        const QByteArray context = request.section(QLatin1Char('/'), 0, 0).toUtf8();
        const QByteArray key = request.section(QLatin1Char('/'), 1, 1).toUtf8();
        const QByteArray disambiguation = request.section(QLatin1Char('/'), 2, 2).toUtf8();
        // The three QByteArrays stay alive until the call returns, so their constData() pointers
        // remain valid. An empty context is passed as "", not as null, so "/NoContext/=…" asks the
        // empty context.
        const QString answer = translator.translate(
            context.constData(), key.constData(), disambiguation.isEmpty() ? nullptr : disambiguation.constData());
        // An empty expected text checks only for a null answer. Probes therefore cannot express an
        // answer that is an empty but non-null text; the lookup rows cover that case.
        if (expected.isEmpty())
            QVERIFY2(answer.isNull(), qPrintable(probe + QLatin1String(" answered ") + answer));
        else
            QCOMPARE(answer, expected);
    }
}

// Loaded under previousSum before every readJson row, so rows that reject their input can show
// that this catalogue still answers.
const QByteArray previousDocument = R"({"translations": [
    {"isoCode": "de_DE", "context": "Demo", "key": "Old", "translation": "Alt"}]})";
const QByteArray previousSum = "prev-sum";

// Two de_DE entries differ only by disambiguation, and the en_GB entry must stay silent while the
// lookup is built for de_DE.
const QByteArray validDocument = R"({"translations": [
    {"isoCode": "de_DE", "context": "Demo", "key": "Hello", "translation": "Hallo"},
    {"isoCode": "de_DE", "context": "Demo", "key": "Hello", "disambiguation": "greeting", "translation": "Servus"},
    {"isoCode": "en_GB", "context": "Demo", "key": "Bye", "translation": "Goodbye"}]})";
// "other" misses although a plain Hello entry exists, so an unknown disambiguation does not fall
// back to the plain entry. "Old" misses, so a read document replaces the previous catalogue
// instead of merging with it.
const QStringList validProbes
    = { "Demo/Hello/=Hallo", "Demo/Hello/greeting=Servus", "Demo/Hello/other=", "Demo/Bye/=", "Demo/Old/=" };
// These probes hold while the previous document is still the active catalogue.
const QStringList previousProbes = { "Demo/Old/=Alt", "Demo/Hello/=" };

// Builds a TranslationEntry by aggregate initialisation in the field order iso code, context, key,
// disambiguation, translation.
ZORV::TranslationEntry entry(
    const char* iso, const char* context, const char* key, const char* disambiguation, const QString& translation)
{
    return { iso, context, key, disambiguation, translation };
}

} // namespace

// Every test builds its own Translator with a null parent, so the only state shared between rows
// is the process locale set in initTestCase.
class TranslatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readJson_data();
    void readJson();
    void emptySumBeforeAnyDocument();
    void catalogForgetsSum();
    void lookup_data();
    void lookup();
    void isoCodeChangeRebuildsLookup();
};

// Runs once before all tests, so each Translator created later looks up entries for de_DE.
void TranslatorTest::initTestCase()
{
    // No catalogue named "absent" exists; the switch only sets the current code.
    ZORV::setTranslationLocale("de_DE", QStringLiteral("absent"));
    // The current code changes even though no catalogue of that name could be loaded.
    QCOMPARE(ZORV::translationLocale(), QByteArray("de_DE"));
}

void TranslatorTest::readJson_data()
{
    // data, bCompressed and md5 are the arguments of setTranslationDataJson, and expectedResult is
    // its return value. probes must hold afterwards, storedSum is the sum the translator guards
    // with afterwards, and bUncompressWarning expects a qUncompress warning.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("bCompressed");
    QTest::addColumn<QByteArray>("md5");
    QTest::addColumn<bool>("expectedResult");
    QTest::addColumn<QStringList>("probes");
    QTest::addColumn<QByteArray>("storedSum");
    QTest::addColumn<bool>("bUncompressWarning");

    // A document under a new sum is read and returns false, and sum-1 becomes the guarding sum.
    QTest::newRow("valid document") << validDocument << false << QByteArray("sum-1") << false << validProbes
                                    << QByteArray("sum-1") << false;
    // Output of qCompress, flagged as compressed, must give the same catalogue as the plain
    // document.
    QTest::newRow("valid document, compressed") << qCompress(validDocument) << true << QByteArray("sum-1") << false
                                                << validProbes << QByteArray("sum-1") << false;
    // Members other than "translations", and extra members inside an entry, are ignored without
    // rejecting the document.
    QTest::newRow("other members ignored")
        << QByteArray(R"({"version": 3, "translations": [
               {"isoCode": "de_DE", "context": "Demo", "key": "Hello", "translation": "Hallo", "note": "x"}]})")
        << false << QByteArray("sum-1") << false << QStringList { "Demo/Hello/=Hallo", "Demo/Old/=" }
        << QByteArray("sum-1") << false;
    // An empty array is accepted: it clears the previous catalogue, so "Old" misses, and sum-1 is
    // stored.
    QTest::newRow("empty translations array")
        << QByteArray(R"({"translations": []})") << false << QByteArray("sum-1") << false
        << QStringList { "Demo/Old/=", "Demo/Hello/=" } << QByteArray("sum-1") << false;
    // Entries are read one at a time. The non-object 5 is skipped, and so are entries whose
    // isoCode or translation is not a string. A non-string disambiguation reads as none, so Bye
    // answers without one. A missing or array-valued context reads as the empty context.
    QTest::newRow("members missing or not strings")
        << QByteArray(R"({"translations": [
               {"isoCode": "de_DE", "context": "Demo", "key": "Hello", "translation": "Hallo"},
               {"isoCode": "de_DE", "context": "Demo", "key": "Bye", "disambiguation": 7, "translation": "Tschüss"},
               {"isoCode": 5, "context": "Demo", "key": "Code", "translation": "Zahl"},
               5,
               {"isoCode": "de_DE", "context": "Demo", "key": "Number", "translation": 12},
               {"isoCode": "de_DE", "key": "NoContext", "translation": "ohne Kontext"},
               {"isoCode": "de_DE", "context": ["Demo"], "key": "ArrayContext", "translation": "Feld"}]})")
        << false << QByteArray("sum-1") << false
        << QStringList { "Demo/Hello/=Hallo", "Demo/Hello/greeting=", "Demo/Bye/=Tschüss",
               "Demo/Code/=", "Demo/Number/=", "/NoContext/=ohne Kontext", "/ArrayContext/=Feld", "Demo/Old/=" }
        << QByteArray("sum-1") << false;

    // In every row below the document is rejected, the previous catalogue keeps answering and
    // previousSum stays stored.
    const QStringList kept = previousProbes;
    // A "translations" member that is not an array rejects the whole document.
    QTest::newRow("translations a number") << QByteArray(R"({"translations": 5})") << false << QByteArray("sum-1")
                                           << false << kept << previousSum << false;
    // Even an object shaped like a single entry is rejected, because it is not an array.
    QTest::newRow("translations an object")
        << QByteArray(R"({"translations": {"isoCode": "de_DE", "context": "Demo", "key": "Hello"}})") << false
        << QByteArray("sum-1") << false << kept << previousSum << false;
    QTest::newRow("translations missing")
        << QByteArray(R"({"other": []})") << false << QByteArray("sum-1") << false << kept << previousSum << false;
    QTest::newRow("empty object") << QByteArray("{}") << false << QByteArray("sum-1") << false << kept << previousSum
                                  << false;
    // The top level must be an object; an array is rejected even if it holds a valid object.
    QTest::newRow("top level an array") << QByteArray(R"([{"translations": []}])") << false << QByteArray("sum-1")
                                        << false << kept << previousSum << false;
    QTest::newRow("not JSON") << QByteArray("translations: none") << false << QByteArray("sum-1") << false << kept
                              << previousSum << false;
    // Cutting after 40 bytes leaves invalid JSON.
    QTest::newRow("truncated JSON") << validDocument.left(40) << false << QByteArray("sum-1") << false << kept
                                    << previousSum << false;
    // Empty data under a new sum is read and fails like any other invalid JSON.
    QTest::newRow("empty data") << QByteArray() << false << QByteArray("sum-1") << false << kept << previousSum
                                << false;
    // The explicit length of 28 keeps the leading NUL bytes. qUncompress cannot unpack the rest,
    // warns, and the document is rejected.
    QTest::newRow("corrupt compressed data") << QByteArray("\x00\x00\x00\x40not a zlib stream at all", 28) << true
                                             << QByteArray("sum-1") << false << kept << previousSum << true;
    // A zlib stream cut after 20 bytes cannot be unpacked, which also produces the qUncompress
    // warning.
    QTest::newRow("compressed data cut short")
        << qCompress(validDocument).left(20) << true << QByteArray("sum-1") << false << kept << previousSum << true;
    // Plain JSON flagged as compressed goes through qUncompress and fails there, so the flag is
    // never ignored.
    QTest::newRow("plain document flagged compressed")
        << validDocument << true << QByteArray("sum-1") << false << kept << previousSum << true;

    // The sum equals the stored one, so the call returns true without reading the data, and
    // validDocument's entries never appear.
    QTest::newRow("unchanged sum, different data")
        << validDocument << false << previousSum << true << kept << previousSum << false;
}

// Every row starts from the same state: the previous document loaded under previousSum. It then
// applies the row's data and finally probes how the guarding sum reacts.
void TranslatorTest::readJson()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, bCompressed);
    QFETCH(QByteArray, md5);
    QFETCH(bool, expectedResult);
    QFETCH(QStringList, probes);
    QFETCH(QByteArray, storedSum);
    QFETCH(bool, bUncompressWarning);

    // A fresh translator per row, so no catalogue or sum leaks between rows.
    ZORV::Translator translator(nullptr);
    // Returns false because previousSum differs from a fresh translator's stored sum, so the
    // document is read.
    QCOMPARE(translator.setTranslationDataJson(previousDocument, previousSum, false), false);
    checkProbes(translator, previousProbes);

    // The expected warning must be registered before the call that emits it, or QTest reports it
    // as unexpected.
    if (bUncompressWarning)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^qUncompress")));
    QCOMPARE(translator.setTranslationDataJson(data, md5, bCompressed), expectedResult);
    checkProbes(translator, probes);

    // The stored sum now guards against any data; a rejected document's sum was not stored, so (here: empty,
    // rejected) data is read again under it.
    QCOMPARE(translator.setTranslationDataJson(QByteArray(), storedSum, false), true);
    // For rejected rows, empty data is read under md5 and rejected again, which returns false and
    // leaves the catalogue below unchanged.
    if (md5 != storedSum)
        QCOMPARE(translator.setTranslationDataJson(QByteArray(), md5, false), false);
    // Neither guarded call changed the catalogue, so the same probes still hold.
    checkProbes(translator, probes);
}

// A translator that has read no document compares equal to an empty sum.
void TranslatorTest::emptySumBeforeAnyDocument()
{
    ZORV::Translator translator(nullptr);
    // The empty sum matches, so the call returns true and validDocument is never read; Hello
    // misses.
    QCOMPARE(translator.setTranslationDataJson(validDocument, QByteArray(), false), true);
    checkProbes(translator, { "Demo/Hello/=" });

    // A catalogue set directly replaces the entries and clears the stored sum.
    translator.setTranslationCatalog({ entry("de_DE", "Demo", "Old", "", QStringLiteral("Alt")) });
    // QByteArray("") is empty but not null, and it still matches the cleared sum, so the document
    // is skipped and Old keeps answering.
    QCOMPARE(translator.setTranslationDataJson(validDocument, QByteArray(""), false), true);
    checkProbes(translator, previousProbes);
}

// Checks that setTranslationCatalog clears the guarding sum, so a sum that guarded before no
// longer does.
void TranslatorTest::catalogForgetsSum()
{
    ZORV::Translator translator(nullptr);
    // Returns false: the document is new to this translator and is read under sum-1.
    QCOMPARE(translator.setTranslationDataJson(validDocument, "sum-1", false), false);
    translator.setTranslationCatalog({ entry("de_DE", "Demo", "Old", "", QStringLiteral("Alt")) });
    checkProbes(translator, previousProbes);

    // The same document with the same sum is read again once a catalogue replaced it.
    QCOMPARE(translator.setTranslationDataJson(validDocument, "sum-1", false), false);
    // All of validDocument answers again, and Old, from the catalogue, is gone.
    checkProbes(translator, validProbes);
}

// Each row switches the lookup to isoCode and asks once against the fixed catalogue set up in
// lookup().
void TranslatorTest::lookup_data()
{
    QTest::addColumn<QByteArray>("isoCode");
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("disambiguation");
    // n is the plural count; -1 asks a non-plural text.
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    // A null QByteArray is passed as nullptr, while QByteArray("") is passed as a pointer to an
    // empty string.
    const QByteArray null;
    // A null QString marks a miss; lookup() checks nullness separately.
    const QString miss;
    QTest::newRow("plain entry") << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("Hello") << null << -1
                                 << QStringLiteral("Hallo");
    // The catalogue lists "erstes" before "zweites" for the same request, and the later entry
    // answers.
    QTest::newRow("later duplicate wins")
        << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("Twice") << null << -1 << QStringLiteral("zweites");
    QTest::newRow("disambiguation selects") << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("Hello")
                                            << QByteArray("greeting") << -1 << QStringLiteral("Servus");
    // An empty, non-null disambiguation finds the entry stored without one.
    QTest::newRow("empty disambiguation as no disambiguation")
        << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("Hello") << QByteArray("") << -1
        << QStringLiteral("Hallo");
    QTest::newRow("unknown disambiguation misses")
        << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("Hello") << QByteArray("farewell") << -1 << miss;
    // A tagged entry is not found when the request has no disambiguation.
    QTest::newRow("entry only with disambiguation, asked without")
        << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("OnlyTagged") << null << -1 << miss;
    QTest::newRow("unknown key misses") << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("Nothing") << null
                                        << -1 << miss;
    QTest::newRow("unknown context misses")
        << QByteArray("de_DE") << QByteArray("Other") << QByteArray("Hello") << null << -1 << miss;
    // Any n other than -1 misses, so plural requests are never answered by these entries.
    QTest::newRow("plural request misses")
        << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("Hello") << null << 3 << miss;
    // Even n = 1 misses; only -1 counts as a non-plural request.
    QTest::newRow("plural request with n = 1 misses")
        << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("Hello") << null << 1 << miss;
    // Context and key are compared as UTF-8 text, so non-ASCII letters must match exactly.
    QTest::newRow("UTF-8 context and key")
        << QByteArray("de_DE") << QByteArray("Maße") << QByteArray("Größe") << null << -1 << QStringLiteral("Größe ✓");
    // A null context finds the entry whose context is "".
    QTest::newRow("null context as empty context")
        << QByteArray("de_DE") << null << QByteArray("Loose") << null << -1 << QStringLiteral("lose");
    // A null key finds the entry whose key is "".
    QTest::newRow("null source text as empty key")
        << QByteArray("de_DE") << QByteArray("Demo") << null << null << -1 << QStringLiteral("leer");
    // With the lookup built for en_GB, the de_DE entries are not consulted.
    QTest::newRow("other code's entries not answered")
        << QByteArray("en_GB") << QByteArray("Demo") << QByteArray("Twice") << null << -1 << miss;
    QTest::newRow("other code's own entry") << QByteArray("en_GB") << QByteArray("Demo") << QByteArray("Hello") << null
                                            << -1 << QStringLiteral("Hello there");
    // de_AT does not fall back to the language-only "de" entry.
    QTest::newRow("no fallback from territory to language")
        << QByteArray("de_AT") << QByteArray("Demo") << QByteArray("Language") << null << -1 << miss;
    QTest::newRow("language-only code answers its own entries")
        << QByteArray("de") << QByteArray("Demo") << QByteArray("Language") << null << -1 << QStringLiteral("Sprache");
    // An empty, non-null translation is a hit that answers the empty text.
    QTest::newRow("empty translation answers the empty text")
        << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("Blank") << null << -1 << QStringLiteral("");
    // A null translation in the catalogue counts as absent.
    QTest::newRow("null translation misses")
        << QByteArray("de_DE") << QByteArray("Demo") << QByteArray("Unset") << null << -1 << miss;
    // "de_de" does not match "de_DE".
    QTest::newRow("code compared case-sensitively")
        << QByteArray("de_de") << QByteArray("Demo") << QByteArray("Hello") << null << -1 << miss;
}

// Builds the catalogue, rebuilds the lookup for the row's code and checks both the text and the
// nullness of the answer.
void TranslatorTest::lookup()
{
    QFETCH(QByteArray, isoCode);
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, disambiguation);
    QFETCH(int, n);
    QFETCH(QString, expected);

    ZORV::Translator translator(nullptr);
    // The catalogue is set first, so the following isoCodeChanged builds the lookup from these
    // entries.
    translator.setTranslationCatalog({
        entry("de_DE", "Demo", "Hello", "", QStringLiteral("Hallo")),
        entry("de_DE", "Demo", "Hello", "greeting", QStringLiteral("Servus")),
        entry("de_DE", "Demo", "Twice", "", QStringLiteral("erstes")),
        entry("de_DE", "Demo", "Twice", "", QStringLiteral("zweites")),
        entry("de_DE", "Demo", "OnlyTagged", "tag", QStringLiteral("markiert")),
        entry("de_DE", "Maße", "Größe", "", QStringLiteral("Größe ✓")),
        entry("de_DE", "", "Loose", "", QStringLiteral("lose")),
        entry("de_DE", "Demo", "", "", QStringLiteral("leer")),
        entry("en_GB", "Demo", "Hello", "", QStringLiteral("Hello there")),
        entry("de", "Demo", "Language", "", QStringLiteral("Sprache")),
        entry("de_DE", "Demo", "Blank", "", QStringLiteral("")),
        entry("de_DE", "Demo", "Unset", "", QString()),
    });
    // Rebuilds this translator's lookup for the row's code, which replaces the de_DE lookup.
    translator.isoCodeChanged(isoCode);

    // Null columns become null pointers, so the null and empty rows really pass nullptr.
    const QString answer = translator.translate(context.isNull() ? nullptr : context.constData(),
        key.isNull() ? nullptr : key.constData(), disambiguation.isNull() ? nullptr : disambiguation.constData(), n);
    QCOMPARE(answer, expected);
    // QCOMPARE treats a null and an empty QString as equal, so nullness is compared separately to
    // tell the Blank hit from a miss.
    QCOMPARE(answer.isNull(), expected.isNull());
}

// The entries read from JSON survive code changes; each change only rebuilds which of them answer.
void TranslatorTest::isoCodeChangeRebuildsLookup()
{
    ZORV::Translator translator(nullptr);
    QCOMPARE(translator.setTranslationDataJson(validDocument, "sum-1", false), false);
    checkProbes(translator, { "Demo/Hello/=Hallo", "Demo/Bye/=" });

    // Only the en_GB entry answers now, and the de_DE entries go quiet.
    translator.isoCodeChanged("en_GB");
    checkProbes(translator, { "Demo/Hello/=", "Demo/Bye/=Goodbye" });

    // No entry has fr_FR, so everything misses.
    translator.isoCodeChanged("fr_FR");
    checkProbes(translator, { "Demo/Hello/=", "Demo/Bye/=" });

    // Switching back makes the de_DE entries answer again without re-reading the document.
    translator.isoCodeChanged("de_DE");
    checkProbes(translator, { "Demo/Hello/=Hallo", "Demo/Bye/=" });
}

QTEST_GUILESS_MAIN(TranslatorTest)
#include "tst_translator.moc"
