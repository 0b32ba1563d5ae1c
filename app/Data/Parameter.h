#pragma once
// UI-bound parameters: a named value that lives in a widget (a combo box's index, a spin box's
// value) or in a float member, and that writes itself to and reads itself from a store (the
// project file's "GUISettings", Qt settings, an INI file). The parameters are small polymorphic
// objects held by shared pointers in one list; they do not own what they are bound to.

#include <QString>

#include <memory>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QJsonObject;
class QSettings;

namespace Noxa {

class INIFile;

class ParameterBase
{
public:
    ParameterBase(const QString& name, const QString& group, bool flag);
    virtual ~ParameterBase();

    // Each read leaves the value unchanged when the store has no value under the name.
    virtual void readJson(const QJsonObject& group_object) = 0;
    virtual void readSettings(QSettings& settings) = 0;
    virtual void readIni(INIFile& ini) = 0;
    // Each write stores the current value under the name, replacing an older one.
    virtual void writeJson(QJsonObject& group_object) const = 0;
    virtual void writeSettings(QSettings& settings) const = 0;
    virtual void writeIni(INIFile& ini) const = 0;

    const QString& name() const { return m_name; }
    const QString& group() const { return m_group; }
    bool flag() const { return m_flag; }

protected:
    QString m_name;  // the key in every store: the widget's object name or the member's name
    QString m_group; // the sub-object of "GUISettings" and the INI section
    bool m_flag;     // a selection mark; reading and writing the list ignore it
};

using ParameterPtr = std::shared_ptr<ParameterBase>;
using ParameterList = std::vector<ParameterPtr>;

// T is QComboBox (current index), QDoubleSpinBox (value) or float (the value, stored as double).
template <typename T> class ParameterImpl : public ParameterBase
{
public:
    ParameterImpl(T* target, const QString& name, const QString& group, bool flag)
        : ParameterBase(name, group, flag), m_target(target)
    {
    }

    void readJson(const QJsonObject& group_object) override;
    void readSettings(QSettings& settings) override;
    void readIni(INIFile& ini) override;
    void writeJson(QJsonObject& group_object) const override;
    void writeSettings(QSettings& settings) const override;
    void writeIni(INIFile& ini) const override;

    T* target() const { return m_target; }

private:
    T* m_target;
};

// The three kinds of target (Parameter.cpp).
template <> void ParameterImpl<QComboBox>::readJson(const QJsonObject&);
template <> void ParameterImpl<QComboBox>::readSettings(QSettings&);
template <> void ParameterImpl<QComboBox>::readIni(INIFile&);
template <> void ParameterImpl<QComboBox>::writeJson(QJsonObject&) const;
template <> void ParameterImpl<QComboBox>::writeSettings(QSettings&) const;
template <> void ParameterImpl<QComboBox>::writeIni(INIFile&) const;

template <> void ParameterImpl<QDoubleSpinBox>::readJson(const QJsonObject&);
template <> void ParameterImpl<QDoubleSpinBox>::readSettings(QSettings&);
template <> void ParameterImpl<QDoubleSpinBox>::readIni(INIFile&);
template <> void ParameterImpl<QDoubleSpinBox>::writeJson(QJsonObject&) const;
template <> void ParameterImpl<QDoubleSpinBox>::writeSettings(QSettings&) const;
template <> void ParameterImpl<QDoubleSpinBox>::writeIni(INIFile&) const;

template <> void ParameterImpl<float>::readJson(const QJsonObject&);
template <> void ParameterImpl<float>::readSettings(QSettings&);
template <> void ParameterImpl<float>::readIni(INIFile&);
template <> void ParameterImpl<float>::writeJson(QJsonObject&) const;
template <> void ParameterImpl<float>::writeSettings(QSettings&) const;
template <> void ParameterImpl<float>::writeIni(INIFile&) const;

// Creates the parameter bound to the widget and appends it to the list; returns it.
ParameterPtr addParameter(ParameterList& list, QComboBox* box, const QString& name, const QString& group,
                          bool flag = false);
ParameterPtr addParameter(ParameterList& list, QDoubleSpinBox* box, const QString& name, const QString& group,
                          bool flag = false);
ParameterPtr addParameter(ParameterList& list, float* value, const QString& name, const QString& group,
                          bool flag = false);

} // namespace Noxa
