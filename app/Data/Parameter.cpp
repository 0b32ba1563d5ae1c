/*
 * Carries values between a bound combo box, spin box or float and three stores, with one set of
 * ParameterImpl specialisations per kind of target. Widget reads end in set_combo_index or
 * set_spin_value, which also notify listeners, while float reads write the member silently. JSON
 * and Qt settings are keyed by the name alone, so the caller passes the group's object or has the
 * settings group open; the INI calls pass group and name themselves.
 */
#include "app/Data/Parameter.h"

#include "base/Utils/INIFile.h"
#include "platform/log/Log.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QSettings>

#include <cmath>

namespace Noxa {

namespace {

// A stored index is applied only when it names an item: an index from an older or foreign
// project would otherwise leave the box without a current item while its listeners are told
// about an index that does not exist.
bool set_combo_index(QComboBox* box, const QString& name, int index)
{
    // With 3 items, 0 to 2 pass. The -1 that a box without a current item writes is refused here
    // when read back.
    if (index < 0 || index >= box->count()) {
        NOXA_LOG_F(WARNING, "Ignored index %d for %s (%d items)", index, name.toUtf8().constData(),
                   box->count());
        return false;
    }
    // A real change already emits the signal here, so listeners then hear it twice and must bear a
    // repeat.
    box->setCurrentIndex(index);
    // listeners run even when the index did not change
    emit box->currentIndexChanged(index);
    return true;
}

void set_spin_value(QDoubleSpinBox* box, double value)
{
    // The box also rounds to its decimals: with range 0 to 10 and two decimals, 12.5 becomes 10
    // and 0.126 becomes 0.13.
    box->setValue(value);
    // listeners get the value the box holds, i.e. the stored value clamped to the box's range
    emit box->valueChanged(box->value());
}

double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// `present` tells only that the key exists: a stored "abc" gives present with 0.0, so a spin box
// is then set to 0, within its range, rather than left alone.
double settings_number(const QSettings& settings, const QString& key, bool* present)
{
    *present = settings.contains(key);
    bool ok = false;
    const double v = settings.value(key).toDouble(&ok);
    return ok ? finite_or_zero(v) : 0.0;
}

} // namespace

ParameterBase::ParameterBase(const QString& name, const QString& group, bool flag)
    : m_name(name), m_group(group), m_flag(flag)
{
}

ParameterBase::~ParameterBase() = default;

// --- combo box: the current index ---

template <> void ParameterImpl<QComboBox>::readJson(const QJsonObject& o)
{
    // A member that is not a whole number, such as a string or 1.5, reads as 0 and selects the
    // first item.
    if (o.contains(m_name))
        set_combo_index(m_target, m_name, o[m_name].toInt(0));
}

template <> void ParameterImpl<QComboBox>::readSettings(QSettings& s)
{
    if (s.contains(m_name))
        set_combo_index(m_target, m_name, s.value(m_name).toInt());
}

template <> void ParameterImpl<QComboBox>::readIni(INIFile& ini)
{
    int index = 0;
    if (ini.getInt(index, m_group.toStdString(), m_name.toStdString()))
        set_combo_index(m_target, m_name, index);
}

template <> void ParameterImpl<QComboBox>::writeJson(QJsonObject& o) const
{
    o[m_name] = m_target->currentIndex();
}

template <> void ParameterImpl<QComboBox>::writeSettings(QSettings& s) const
{
    s.setValue(m_name, m_target->currentIndex());
}

template <> void ParameterImpl<QComboBox>::writeIni(INIFile& ini) const
{
    ini.setInt(m_group.toStdString(), m_name.toStdString(), m_target->currentIndex());
}

// --- spin box: the value ---

template <> void ParameterImpl<QDoubleSpinBox>::readJson(const QJsonObject& o)
{
    // No finite check is needed, as JSON has no form for NaN or infinity.
    if (o.contains(m_name))
        set_spin_value(m_target, o[m_name].toDouble(0.0));
}

template <> void ParameterImpl<QDoubleSpinBox>::readSettings(QSettings& s)
{
    bool present = false;
    const double v = settings_number(s, m_name, &present);
    if (present)
        set_spin_value(m_target, v);
}

template <> void ParameterImpl<QDoubleSpinBox>::readIni(INIFile& ini)
{
    double v = 0.0;
    // Unlike the settings read, a number that is not finite leaves the box as it was instead of
    // becoming 0.
    if (ini.getDouble(v, m_group.toStdString(), m_name.toStdString()) && std::isfinite(v))
        set_spin_value(m_target, v);
}

template <> void ParameterImpl<QDoubleSpinBox>::writeJson(QJsonObject& o) const
{
    o[m_name] = m_target->value();
}

template <> void ParameterImpl<QDoubleSpinBox>::writeSettings(QSettings& s) const
{
    s.setValue(m_name, m_target->value());
}

template <> void ParameterImpl<QDoubleSpinBox>::writeIni(INIFile& ini) const
{
    ini.setDouble(m_group.toStdString(), m_name.toStdString(), m_target->value());
}

// --- float member: taken whether or not the store holds it (0 when it does not) ---

template <> void ParameterImpl<float>::readJson(const QJsonObject& o)
{
    *m_target = float(o[m_name].toDouble(0.0));
}

template <> void ParameterImpl<float>::readSettings(QSettings& s)
{
    // Filled but not consulted: a missing key sets the member to 0.
    bool present = false;
    *m_target = float(settings_number(s, m_name, &present));
}

template <> void ParameterImpl<float>::readIni(INIFile& ini)
{
    double v = 0.0;
    // Here the member keeps its value when no number is found or it is not finite.
    if (ini.getDouble(v, m_group.toStdString(), m_name.toStdString()) && std::isfinite(v))
        *m_target = float(v);
}

template <> void ParameterImpl<float>::writeJson(QJsonObject& o) const
{
    // Widening is exact, so a float survives the round trip: 0.1f is stored as about 0.10000000149
    // and narrows back to 0.1f.
    o[m_name] = double(*m_target);
}

template <> void ParameterImpl<float>::writeSettings(QSettings& s) const
{
    s.setValue(m_name, double(*m_target));
}

template <> void ParameterImpl<float>::writeIni(INIFile& ini) const
{
    ini.setDouble(m_group.toStdString(), m_name.toStdString(), double(*m_target));
}

namespace {
// The type of `target` picks the specialisation. The pointer is kept raw and used unchecked, so
// the target must outlive the parameter's last read or write. Duplicates are not looked for: two
// parameters with the same name and group share one key, and the later one in the list overwrites
// the earlier when saved.
template <typename T>
ParameterPtr append(ParameterList& list, T* target, const QString& name, const QString& group, bool flag)
{
    auto p = std::make_shared<ParameterImpl<T>>(target, name, group, flag);
    list.push_back(p);
    return p;
}
} // namespace

ParameterPtr addParameter(ParameterList& list, QComboBox* box, const QString& name, const QString& group,
                          bool flag)
{
    return append(list, box, name, group, flag);
}

ParameterPtr addParameter(ParameterList& list, QDoubleSpinBox* box, const QString& name, const QString& group,
                          bool flag)
{
    return append(list, box, name, group, flag);
}

ParameterPtr addParameter(ParameterList& list, float* value, const QString& name, const QString& group,
                          bool flag)
{
    return append(list, value, name, group, flag);
}

} // namespace Noxa
