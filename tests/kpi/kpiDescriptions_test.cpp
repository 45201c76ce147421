/*
 * Checks how KPI definitions and description rows become Style records, and the functions that
 * work on those records afterwards. A definition map goes through createStyle, while rows go
 * through initKPIDescriptions, which fills the host and service lists and the style table;
 * clarifyGroups then rewrites groups and checks units. Settings, the palette, custom colours and
 * the substitution callback are shared by the whole process, so tests that change them use
 * SettingsGuard or clear them by hand. LogCapture is created before the calls whose messages are
 * checked.
 */
#include "common/exceptions.h"
#include "kpi/kpiDescriptions.h"
#include "kpi/kpis.h"
#include "kpiTestUtil.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Values stay QVariants with the type given, which matters: createStyle treats true and "true"
// differently for a gantt title.
KpiDefinition def(std::initializer_list<std::pair<const char*, QVariant>> kv)
{
    KpiDefinition d;
    for (const auto& p : kv)
        d[QString::fromLatin1(p.first)] = p.second;
    return d;
}

// Colour, style and group are variants so that a row can carry null, a number or a text, as the
// tests below need. The description is the same for all rows.
KpiDescRow row(const char* h, const char* view, const char* col, QVariant group, const char* label, QVariant color,
               QVariant style, const char* su = "", const char* du = "")
{
    return KpiDescRow{QString(h), QString(view), QString(col), group, QString(label), QString("desc"),
                      QString(su), QString(du), color, style};
}

// Gives a valid pen style, so that no pen warning gets into a captured log.
StylePtr styleWith(const char* name, const char* group, const char* su = "", const char* du = "")
{
    return createStyle(def({{"name", name}, {"group", group}, {"sUnit", su}, {"dUnit", du}, {"style", "solid"}}));
}

} // namespace

TEST(CreateStyle, UnitsAndPerSample)
{
    // The suffixes are cut only when the source unit is per sample and the display unit is per
    // second. "Byte/sample" with plain "MB" therefore keeps its full text and has no perSample
    // value.
    struct Case {
        const char *su, *du, *wantS, *wantD;
        bool perSample;
    } cases[] = {
        {"Byte/sample", "MB/sec", "Byte", "MB", true},
        {"Byte/sample", "MB", "Byte/sample", "MB", false},
        {"usec/sample", "sec/sec", "usec", "sec", true},
        {"%", "%", "%", "%", false},
    };
    for (const Case& c : cases) {
        StylePtr s = createStyle(def({{"name", "k"}, {"sUnit", c.su}, {"dUnit", c.du}, {"style", "solid"}}));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->sUnit(), c.wantS) << c.su << " " << c.du;
        EXPECT_EQ(s->dUnit(), c.wantD) << c.su << " " << c.du;
        EXPECT_EQ(s->perSample.has_value(), c.perSample) << c.su << " " << c.du;
    }
    // One unit without the other is not usable: both read as empty, including the one that was
    // given.
    StylePtr onlyOne = createStyle(def({{"name", "k"}, {"sUnit", "Byte"}}));
    EXPECT_EQ(onlyOne->sUnit(), "");
    EXPECT_EQ(onlyOne->dUnit(), "");
}

TEST(CreateStyle, RegularFieldsColourAndPen)
{
    LogCapture logs;
    // The number 12 must come back as the text "12", and the numeric colour 0x00FF00 is read as
    // red, green, blue, giving pure green.
    StylePtr s = createStyle(def({{"type", "service"}, {"name", "x"}, {"group", 12}, {"color", 0x00FF00},
                                  {"label", "X"}, {"description", "d"}, {"style", "dotline"}}));
    EXPECT_EQ(s->type(), "s");
    EXPECT_FALSE(s->subtype());
    EXPECT_EQ(s->group(), "12");
    EXPECT_EQ(s->label(), "X");
    EXPECT_EQ(s->desc(), "d");
    EXPECT_EQ(s->pen.color(), QColor(0, 255, 0));
    EXPECT_EQ(s->pen.style(), Qt::DotLine);
    EXPECT_EQ(s->pen.width(), 1);
    EXPECT_FALSE(s->sql);
    EXPECT_FALSE(s->hasStyle());

    // no style: host dashed, service solid, default colour
    StylePtr h = createStyle(def({{"type", "host"}, {"name", "h"}, {"group", ""}}));
    EXPECT_EQ(h->type(), "h");
    // An empty group is stored as "0", the value that noGroup() reports as no group.
    EXPECT_EQ(h->group(), "0");
    EXPECT_TRUE(h->noGroup());
    EXPECT_EQ(h->pen.style(), Qt::DashLine);
    EXPECT_EQ(h->pen.color(), QColor("#DDD"));
    EXPECT_EQ(createStyle(def({{"type", "service"}, {"name", "s"}}))->pen.style(), Qt::SolidLine);
    EXPECT_EQ(createStyle(def({{"name", "untyped"}}))->pen.style(), Qt::DashLine); // type "h"
    EXPECT_TRUE(logs.contains("Pen style not defined for h, using default"));

    // An unrecognised style does not make createStyle fail; the KPI gets a conspicuous pen and a
    // log entry.
    StylePtr weird = createStyle(def({{"name", "w"}, {"style", "wavy"}}));
    EXPECT_EQ(weird->pen.style(), Qt::DashDotDotLine);
    EXPECT_TRUE(logs.contains("Unknown pen stile \"wavy\" for kpi \"w\", using weird one to get attention"));
    // The word "unknown" gives the same pen as "wavy" but takes another path, seen by its
    // different message.
    StylePtr unknown = createStyle(def({{"name", "u"}, {"style", "unknown"}}));
    EXPECT_EQ(unknown->pen.style(), Qt::DashDotDotLine);
    EXPECT_TRUE(logs.contains("[W] pen style unknown: u - [unknown]"));
}

TEST(CreateStyle, GanttDefaultsAndFallbacks)
{
    LogCapture logs;
    // The second argument marks a custom KPI, which puts "cs-" before the name. The third is the
    // source file and is stored as sql.
    StylePtr g = createStyle(def({{"name", "g"}, {"subtype", "gantt"}, {"color", "#808080"}, {"style", "arrow"}}),
                             true, QString("exp.yaml"));
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->isGantt());
    EXPECT_EQ(g->name(), "cs-g");
    EXPECT_EQ(g->sqlname(), "");
    EXPECT_EQ(*g->sql, "exp.yaml");
    EXPECT_EQ(*g->width, 8);
    EXPECT_EQ(*g->font, 8);
    // The title font defaults to one less than the main font: 8 gives 7 here, and fontSize 10
    // gives 9 below.
    EXPECT_EQ(*g->tfont, 7);
    EXPECT_EQ(*g->shift, 2);
    EXPECT_FALSE(g->titleEnabled());
    EXPECT_EQ(g->style(), "bar");
    EXPECT_TRUE(logs.contains("[W] unsupported gantt style (arrow), using default"));
    EXPECT_EQ(*g->brush, QColor("#808080"));
    EXPECT_EQ(g->pen.color(), QColor(96, 96, 96)); // 128 * 0.75
    EXPECT_EQ(g->pen.style(), Qt::SolidLine);
    EXPECT_EQ(*g->gradientTo, QColor("#F00"));
    // The definition has no y_range at all, yet the fallback 0 to 100 comes with the same warning
    // as an unsupported value.
    EXPECT_EQ(g->y_range(), (QStringList{"0", "100"}));
    EXPECT_TRUE(logs.contains("[W] unsupported y_range value for cs-g"));

    // The counterpart with supported values: none of the fallbacks above may replace them.
    StylePtr c = createStyle(def({{"name", "c"}, {"subtype", "gantt"}, {"style", "candle"}, {"fontSize", 10},
                                  {"title", true}, {"y_range", QVariantList{20, 60}}}));
    EXPECT_EQ(c->style(), "candle");
    EXPECT_EQ(*c->tfont, 9);
    EXPECT_TRUE(c->titleEnabled());
    EXPECT_EQ(c->yRangeValues(), std::make_pair(20.0, 60.0));
    // a text "true" does not enable the title column
    EXPECT_FALSE(createStyle(def({{"name", "t"}, {"subtype", "gantt"}, {"title", "true"}}))->titleEnabled());
}

TEST(CreateStyle, Multiline)
{
    LogCapture logs;
    // A missing splitby gives a null pointer and a warning, not an exception, so callers have to
    // test the result.
    EXPECT_EQ(createStyle(def({{"name", "m"}, {"subtype", "multiline"}}), true, QString("f.yaml")), nullptr);
    EXPECT_TRUE(logs.contains("[W] multiline KPI (cs-m) must have splitby definition, skipping!"));

    StylePtr m = createStyle(def({{"name", "m"}, {"subtype", "multiline"}, {"splitby", "USER"}, {"multicolor", true},
                                  {"orderby", "median"}, {"async", true}}),
                             true, QString("f.yaml"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->groupby(), "USER");
    EXPECT_EQ(m->style(), "multiline");
    EXPECT_TRUE(m->isAsync());
    EXPECT_EQ(m->legendCountValue(), 5);
    EXPECT_FALSE(m->othersOn());
    EXPECT_EQ(m->orderby(), "median");
    EXPECT_TRUE(logs.contains("[W] unsupported orderby value cs-m/median, using default (max)"));
    EXPECT_EQ(m->pen.color(), QColor("#48f"));
    // The brush is present but holds an invalid colour. Presence and validity are separate things
    // here, so code must not take a set brush for a usable colour.
    ASSERT_TRUE(m->brush);
    EXPECT_FALSE(m->brush->isValid());

    // Async together with stacked is a hard error, unlike the missing splitby. The text "yes" is
    // enough to switch stacked on. The exception names the KPI, while the log names the file.
    try {
        createStyle(def({{"name", "m"}, {"subtype", "multiline"}, {"splitby", "U"}, {"async", true},
                         {"stacked", "yes"}}),
                    true, QString("f.yaml"));
        FAIL() << "async and stacked accepted";
    } catch (const customKPIException& e) {
        EXPECT_STREQ(e.what(), "Unsupported async mode for stacked multiline KPI: cs-m");
    }
    EXPECT_TRUE(logs.contains("[E] KPI cannot have async and stacked options enabled at the same time: f.yaml"));
}

TEST(StyleRecord, SubstitutionOnReadAndMissingKeys)
{
    LogCapture logs;
    QString value = "7";
    // The callback holds value by reference, so changing the variable later changes what the next
    // read gives. The source check limits the replacement to records made from v.yaml.
    setStyleSubstitution([&](const QString& source, const QString& text) {
        if (source != "v.yaml")
            return text;
        QString t = text;
        return t.replace("$n", value);
    });
    StylePtr s = createStyle(def({{"name", "k"}, {"label", "top $n"}, {"style", "solid"}}), true, QString("v.yaml"));
    // Made without a source file, so the callback returns its label untouched.
    StylePtr plain = createStyle(def({{"name", "k"}, {"label", "top $n"}, {"style", "solid"}}));
    EXPECT_EQ(s->label(), "top 7");
    value = "10";
    EXPECT_EQ(s->label(), "top 10");  // stored text unchanged, read again
    EXPECT_EQ(*s->sql, "v.yaml");     // never substituted
    EXPECT_EQ(plain->label(), "top $n");
    // The callback refers to a local variable of this test, so it must be removed before the test
    // ends, or later label reads would use a dead reference.
    setStyleSubstitution(nullptr);

    // There are two ways to read a missing key: the accessor throws, while needOr returns the
    // given fallback. Both leave the same kind of log entry.
    EXPECT_THROW(s->groupby(), StyleKeyError);
    EXPECT_TRUE(logs.contains("[!] Style key missing: groupby"));
    EXPECT_EQ(Style::needOr(s->width, "width", 3), 3);
    EXPECT_TRUE(logs.contains("[!] Style key missing: width"));
}

TEST(InitKPIDescriptions, RowsHeadersStylesAndLists)
{
    LogCapture logs;
    // Rows without view and column are headings: "2" adds nothing to the lists, while "2.10"
    // becomes ".SQL". The other names are the column names in lower case. Entries keep the order
    // of the rows, so ".SQL" stays ahead of 2.01.
    std::vector<KpiDescRow> rows = {
        row("2", "", "", 0, "Service", QVariant(), QVariant()),
        row("2.10", "", "", 0, "SQL", QVariant(), QVariant()),
        row("1.01", "M_LOAD_HISTORY_HOST", "CPU", 1, "CPU", 16711680, 2, "%", "%"),
        row("2.01", "M_LOAD_HISTORY_SERVICE", "PING_TIME", 0, "Ping", QVariant(), 0),
        row("2.02", "M_LOAD_HISTORY_SERVICE", "SWAP_IN", 13, "Swap", 255, 7),
        row("2.03", "M_LOAD_HISTORY_SERVICE", "SWAP_OUT", 13, "Swap", 255, "2"),
    };
    KpiList host, srvc;
    StyleTable table;
    initKPIDescriptions(rows, host, srvc, table);
    EXPECT_EQ(host, (KpiList{"cpu"}));
    EXPECT_EQ(srvc, (KpiList{".SQL", "ping_time", "swap_in", "swap_out"}));
    ASSERT_TRUE(table.host.contains("cpu"));
    EXPECT_EQ(table.host.at("cpu")->pen.style(), Qt::DashLine);
    // 16711680 is 0xFF0000, hence pure red.
    EXPECT_EQ(table.host.at("cpu")->pen.color(), QColor(255, 0, 0));
    EXPECT_EQ(table.service.at("ping_time")->pen.style(), Qt::DashDotDotLine);
    EXPECT_EQ(table.service.at("ping_time")->pen.color(), QColor(0, 0, 0)); // null colour -> 0
    EXPECT_EQ(table.service.at("swap_in")->pen.style(), Qt::DashDotDotLine);
    // The style number is accepted as text too: "2" gives the same dashed line as the number 2 in
    // the CPU row.
    EXPECT_EQ(table.service.at("swap_out")->pen.style(), Qt::DashLine);
    // Number 7 has no style name, so the pen code gets an empty text, and that is what the message
    // shows.
    EXPECT_TRUE(logs.contains("Unknown pen stile \"\" for kpi \"swap_in\""));
    // Headings are in the list but have no style record, so code that walks a list must expect
    // names without a style.
    EXPECT_FALSE(table.service.contains(".SQL"));
}

TEST(ClarifyGroups, WellKnownGroups)
{
    // Needed because memoryGB is changed below and would otherwise stay set for later tests.
    SettingsGuard settings;
    StyleMap m;
    m.set("cpu", styleWith("cpu", "1", "%", "%"));
    m.set("system_cpu", styleWith("system_cpu", "1", "%", "%"));
    m.set("memory_used", styleWith("memory_used", "10", "Byte", "MB"));
    m.set("memory_allocation_limit", styleWith("memory_allocation_limit", "10", "Byte", "MB"));
    m.set("active_thread_count", styleWith("active_thread_count", "0"));
    m.set("total_thread_count", styleWith("total_thread_count", "0"));
    m.set("handle_count", styleWith("handle_count", "0"));
    m.set("other33", styleWith("other33", "33"));
    // Must be set before clarifyGroups runs, since that call turns the display unit MB into GB.
    cfgSet("memoryGB", true);
    clarifyGroups(m);
    EXPECT_EQ(m.at("cpu")->group(), "cpu");
    EXPECT_EQ(m.at("system_cpu")->group(), "cpu");
    EXPECT_EQ(m.at("memory_used")->group(), "mem");
    EXPECT_EQ(m.at("memory_allocation_limit")->dUnit(), "GB");
    EXPECT_EQ(m.at("active_thread_count")->group(), "thr");
    EXPECT_EQ(m.at("total_thread_count")->group(), "thr");
    // Group 33 becomes "thr" under an arbitrary name, so the number decides. The two thread counts
    // get there from group "0", while handle_count, also in "0", stays ungrouped.
    EXPECT_EQ(m.at("other33")->group(), "thr");
    EXPECT_EQ(m.at("handle_count")->group(), "0");
}

TEST(ClarifyGroups, UnitCheck)
{
    SettingsGuard settings;
    LogCapture logs;
    StyleMap m;
    // Only a and b share a group, 10, and they differ in MB and GB. The other units of z do no
    // harm, as it is in another group.
    m.set("a", styleWith("a", "10", "Byte", "MB"));
    m.set("z", styleWith("z", "0", "usec", "sec"));
    m.set("b", styleWith("b", "10", "Byte", "GB"));
    try {
        clarifyGroups(m);
        FAIL() << "unit mismatch accepted";
    } catch (const customKPIException& e) {
        EXPECT_STREQ(e.what(), "dUnit does not match! group: 10, kpi name: b\n'MB' != 'GB'. Review the KPI definition."
                               "\n\nIf required, disable this check by setting verifyGroupUnits: False");
    }
    EXPECT_TRUE(logs.contains("check group units..."));
    // With the check off, the same map that has just been refused must be accepted.
    cfgSet("verifyGroupUnits", false);
    EXPECT_NO_THROW(clarifyGroups(m));
}

TEST(KpiDescriptions, GroupsNormalizeAndHelpers)
{
    std::vector<StyleMap> maps(2);
    maps[0].set("a", styleWith("a", "cpu"));
    maps[0].set("b", styleWith("b", "0"));
    maps[1].set("c", styleWith("c", "mem"));
    maps[1].set("d", styleWith("d", "cpu"));
    // Group names are collected over all maps without repeats, in order of first appearance: the
    // second "cpu", from d, adds nothing.
    EXPECT_EQ(groups(maps), (QStringList{"cpu", "0", "mem"}));

    const double GiB = 1073741824.0;
    StylePtr gb = styleWith("g", "0", "Byte", "GB");
    StylePtr mb = styleWith("m", "0", "Byte", "MB");
    StylePtr us = styleWith("u", "0", "usec", "sec");
    StylePtr none = styleWith("n", "0", "req", "req");
    // The last argument is the number of decimals. With 0, halves go to the even neighbour: 1.5
    // gives 2, 2.5 also gives 2, and 0.5 gives 0.
    EXPECT_DOUBLE_EQ(normalize(*gb, 1.5 * GiB, 1), 1.5);
    EXPECT_DOUBLE_EQ(normalize(*gb, 1.5 * GiB, 0), 2.0);
    EXPECT_DOUBLE_EQ(normalize(*gb, 2.5 * GiB, 0), 2.0);
    EXPECT_DOUBLE_EQ(normalize(*gb, 0.5 * GiB, 0), 0.0);
    EXPECT_DOUBLE_EQ(normalize(*mb, 3 * 1048576.0), 3.0);
    EXPECT_DOUBLE_EQ(normalize(*us, 2500000, 1), 2.5);
    // Equal units mean no conversion, and the value is not rounded either.
    EXPECT_DOUBLE_EQ(normalize(*none, 12345.6), 12345.6);
    // The way back multiplies by the same factor: 20 GB is 20 * 1073741824 bytes.
    EXPECT_DOUBLE_EQ(denormalize(*gb, 20), 20 * GiB);
    EXPECT_DOUBLE_EQ(denormalize(*none, 7), 7);

    EXPECT_EQ(nsStyle(1), "solid");
    EXPECT_EQ(nsStyle(4), "dotline");
    // Zero has no style name and gives an empty text, which createStyle reports as an unknown pen
    // style.
    EXPECT_EQ(nsStyle(0), "");
    EXPECT_EQ(hType(""), "host");
    EXPECT_EQ(hType("30040"), "service");
    EXPECT_TRUE(customKpi("cs-x"));
    EXPECT_FALSE(customKpi("cpu"));

    StyleMap m;
    m.set("cpu", styleWith("cpu", "cpu"));
    m.set("cs-x", createStyle(def({{"name", "x"}, {"style", "solid"}}), true, QString("x.yaml")));
    EXPECT_EQ(getTimeKey(m, "cpu"), "time");
    // A custom KPI has a time key of its own that includes its source file, so its time values are
    // kept apart from the shared "time" of the standard KPIs.
    EXPECT_EQ(getTimeKey(m, "cs-x"), "time:x.yaml");

    KpiList list{".SQL", "cpu", "gone", "cs-x", "cs-gone"};
    removeDeadKPIs(list, m);
    // Names without a style are dropped, standard and custom alike. The heading ".SQL" has no
    // style either but must stay.
    EXPECT_EQ(list, (KpiList{".SQL", "cpu", "cs-x"}));
}

TEST(Palette, CyclesAndEmpty)
{
    SettingsGuard settings;
    // An empty colour list must give no pen at all, since there is nothing to cycle through.
    cfgSet("raduga", YAML::Node(YAML::NodeType::Sequence));
    generateRaduga();
    EXPECT_FALSE(getRadugaPen());

    YAML::Node three(YAML::NodeType::Sequence);
    three.push_back("#ff0000");
    three.push_back("#00ff00");
    three.push_back("#0000ff");
    cfgSet("raduga", three);
    // The palette is built from the setting by this call, so it has to follow cfgSet.
    generateRaduga();
    QStringList seen;
    // One call more than there are colours, to show that the fourth pen is the first colour again.
    for (int i = 0; i < 4; ++i)
        seen << getRadugaPen()->color().name();
    EXPECT_EQ(seen, (QStringList{"#ff0000", "#00ff00", "#0000ff", "#ff0000"}));
    // After four calls the next pen would be green; the reset makes it red.
    resetRaduga();
    EXPECT_EQ(getRadugaPen()->color().name(), "#ff0000");
    EXPECT_EQ(getRadugaPen()->width(), 1);
}

TEST(CustomColors, RoundTripAndPen)
{
    // The colour map outlives the test, so it is emptied here and again at the end.
    customColors().clear();
    addCustomColor(kpiKey("h1", "30040", "cpu"), QColor(0, 0, 255));
    addCustomColor(kpiKey("h1", "", "cpu"), QColor(1, 2, 3));
    const auto html = colorsHTML();
    EXPECT_EQ(html.at("h1:30040/cpu"), "#0000ff");
    // A missing port leaves its place empty but keeps the colon, so the key still has the same
    // form.
    EXPECT_EQ(html.at("h1:/cpu"), "#010203");

    // Emptied so that the checks below can only find what colorsHTMLinit has put in.
    customColors().clear();
    colorsHTMLinit(html);
    // A malformed colour is skipped without an exception. The second call also leaves the entries
    // of the first in place, as the next check shows.
    colorsHTMLinit({{"bad", "#12"}});
    EXPECT_EQ(customColors().at("h1:30040/cpu"), (RGB{0, 0, 255}));
    EXPECT_EQ(customColors().count("bad"), 0u);

    QPen def(QColor("#DDD"), 1, Qt::DashLine);
    QPen p = customPen("h1:30040/cpu", def);
    // Only the colour is replaced; line style and width come from the default pen, which is
    // returned unchanged for a key without an entry.
    EXPECT_EQ(p.color(), QColor(0, 0, 255));
    EXPECT_EQ(p.style(), Qt::DashLine);
    EXPECT_EQ(customPen("h1:30040/mem", def), def);
    customColors().clear();
}

TEST(BuiltInDescriptions, TableBuildsCleanStyles)
{
    ASSERT_EQ(kpis().size(), 71u);
    KpiList host, srvc;
    StyleTable table;
    initKPIDescriptions(kpiDescRows(), host, srvc, table);
    EXPECT_EQ(host.size(), 12);
    // 8 headings plus 49 KPIs; the filter in the next line counts the names that begin with a dot.
    EXPECT_EQ(srvc.size(), 8 + 49);
    EXPECT_EQ(srvc.filter(QRegularExpression("^\\.")).size(), 8);

    const Style& cpu = *table.host.at("cpu");
    EXPECT_EQ(cpu.label(), "CPU");
    EXPECT_EQ(cpu.desc(), "CPU Used by all processes");
    EXPECT_EQ(cpu.pen.style(), Qt::DashLine);
    EXPECT_EQ(cpu.pen.color(), QColor(255, 0, 0));
    const Style& mem = *table.service.at("memory_used");
    // Read before clarifyGroups, which replaces the number 10 with "mem", so these checks cannot
    // move below it.
    EXPECT_EQ(mem.group(), "10");
    EXPECT_EQ(mem.label(), "Memory Used");
    EXPECT_EQ(mem.sUnit(), "Byte");
    EXPECT_EQ(mem.dUnit(), "MB");
    EXPECT_EQ(mem.pen.color(), QColor(0, 255, 0));
    EXPECT_EQ(mem.pen.style(), Qt::SolidLine);
    EXPECT_FALSE(table.service.contains("network_in"));
    EXPECT_TRUE(table.host.at("network_in")->isPerSample());
    EXPECT_EQ(table.service.at("data_write_time")->sUnit(), "usec");
    EXPECT_EQ(table.service.at("active_thread_count")->pen.color(), QColor(0, 0, 255));

    SettingsGuard settings;
    // Passes only if KPIs sharing a group in the built-in table agree in their units; a new row
    // with another unit would fail here.
    EXPECT_NO_THROW(clarifyGroups(table.host));
    EXPECT_NO_THROW(clarifyGroups(table.service));
    EXPECT_EQ(table.service.at("cpu")->group(), "cpu");
    EXPECT_EQ(table.service.at("system_cpu")->group(), "cpu");
    EXPECT_EQ(table.service.at("waiting_sql_executor_count")->group(), "thr");
    EXPECT_EQ(table.host.at("memory_resident")->group(), "mem");
}
