// Reading a long cleanup index (the project file's "CleanupFiles") as a crafted project file may
// hold it: 20,000 and 40,000 entries whose times run backwards, so that every entry sorts first.
#include "base/File/CleanupData.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonObject>

namespace {

QJsonObject make_index(int entries)
{
    QJsonArray files;
    for (int i = 0; i < entries; ++i) {
        QJsonObject o;
        o.insert(QLatin1String("hashId"), QStringLiteral("c%1").arg(i, 8, 10, QLatin1Char('0')));
        o.insert(QLatin1String("userTag"), QStringLiteral("Cleanup %1").arg(i));
        o.insert(QLatin1String("timestamp"), QString::number(1765962000000LL - i));
        files.append(o);
    }
    QJsonObject index;
    index.insert(QLatin1String("InfoFiles"), files);
    index.insert(QLatin1String("ActiveFile"),
                 QStringLiteral("c%1").arg(entries / 2, 8, 10, QLatin1Char('0')));
    return index;
}

void BM_CleanupIndexFromJson(benchmark::State& state)
{
    const int entries = int(state.range(0));
    const QJsonObject index = make_index(entries);
    for (auto _ : state) {
        Noxa::CleanupData data(QStringLiteral("/project/site.tgx.data"));
        const bool read = data.fromJson(index);
        benchmark::DoNotOptimize(read);
        if (!read || data.infos().size() != size_t(entries) || data.activeId().isEmpty()) {
            state.SkipWithError("index not read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_CleanupIndexFromJson)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
