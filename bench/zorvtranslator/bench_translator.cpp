// Copyright (c) ZORV framework authors.
// One hit and one miss of the dynamic translator beside QTranslator's lookup in a .qm file of the same
// thousand messages. The dynamic catalogue also holds a thousand en_GB entries that the de_DE lookup leaves out.
#include "zorvtranslator_p.h"

#include <QCoreApplication>
#include <QTranslator>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Both pointers are set in main to objects that live on its stack, before any benchmark runs; the
// benchmark functions rely on that.
ZORV::Translator* s_dynamic = nullptr;
QTranslator* s_qm = nullptr;

// main files message n under "Context" + n/100, so message 345 sits in Context3. Message 99999 is
// never added, because n stays below 1000.
const char* const hitContext = "Context3";
const char* const hitKey = "Message number 345";
const char* const missKey = "Message number 99999";

void checkAnswer(benchmark::State& state, const QString& answer, const QString& expected)
{
    // Comparing nullness as well means a miss must return a null QString. An empty but non-null
    // answer would also fail the check.
    if (answer != expected || answer.isNull() != expected.isNull())
        state.SkipWithError("unexpected translation");
}

void BM_DynamicHit(benchmark::State& state)
{
    // The answer is checked once, outside the timed loop, so a wrong result marks the run as an
    // error instead of timing it.
    checkAnswer(state, s_dynamic->translate(hitContext, hitKey), QStringLiteral("Nachricht Nummer 345"));
    for (auto _ : state)
        benchmark::DoNotOptimize(s_dynamic->translate(hitContext, hitKey));
}

void BM_DynamicMiss(benchmark::State& state)
{
    checkAnswer(state, s_dynamic->translate(hitContext, missKey), QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(s_dynamic->translate(hitContext, missKey));
}

void BM_QTranslatorQmHit(benchmark::State& state)
{
    checkAnswer(state, s_qm->translate(hitContext, hitKey), QStringLiteral("Nachricht Nummer 345"));
    for (auto _ : state)
        benchmark::DoNotOptimize(s_qm->translate(hitContext, hitKey));
}

void BM_QTranslatorQmMiss(benchmark::State& state)
{
    checkAnswer(state, s_qm->translate(hitContext, missKey), QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(s_qm->translate(hitContext, missKey));
}

} // namespace

BENCHMARK(BM_DynamicHit);
BENCHMARK(BM_DynamicMiss);
BENCHMARK(BM_QTranslatorQmHit);
BENCHMARK(BM_QTranslatorQmMiss);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    ZORV::TranslationCatalog catalog;
    // Two entries are added per n (de_DE and en_GB), so 1000 iterations make 2000 entries.
    catalog.reserve(2000);
    for (int n = 0; n < 1000; ++n) {
        // Integer division groups the messages 100 to a context, giving Context0 to Context9.
        const QByteArray context = "Context" + QByteArray::number(n / 100);
        const QByteArray key = "Message number " + QByteArray::number(n);
        catalog.append(
            { "de_DE", context, key, QByteArray(), QLatin1String("Nachricht Nummer ") + QString::number(n) });
        catalog.append({ "en_GB", context, key, QByteArray(), QLatin1String("Message no. ") + QString::number(n) });
    }
    ZORV::Translator dynamic(nullptr);
    dynamic.setTranslationCatalog(catalog);
    // The language is chosen before the benchmarks check their answers, which expect the German
    // text.
    dynamic.isoCodeChanged("de_DE");
    s_dynamic = &dynamic;

    QTranslator qm;
    // If the .qm file fails to load, main exits with 1 before any benchmark runs.
    if (!qm.load(QStringLiteral(ZORV_BENCH_QM))) {
        std::fprintf(stderr, "cannot load %s\n", ZORV_BENCH_QM);
        return 1;
    }
    s_qm = &qm;

    benchmark::Initialize(&argc, argv);
    // Arguments the benchmark library does not recognise end the run with exit code 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
