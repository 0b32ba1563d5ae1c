#include "app/Data/GuiSettings.h"

#include <map>

namespace Noxa {

bool writeParametersJson(const ParameterList& parameters, QJsonObject& out)
{
    // ordered by group name; parameters of one group share one object
    std::map<QString, QJsonObject> groups;
    for (const ParameterPtr& p : parameters)
        p->writeJson(groups[p->group()]);
    for (const auto& g : groups)
        out[g.first] = g.second;
    return true;
}

bool readParametersJson(const ParameterList& parameters, const QJsonObject& in)
{
    for (const ParameterPtr& p : parameters)
        if (in.contains(p->group()))
            p->readJson(in[p->group()].toObject());
    return true;
}

} // namespace Noxa
