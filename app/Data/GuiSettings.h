#pragma once
// The project's "GUISettings" object: one member per parameter group, each an object with one
// value per parameter name of that group.

#include "app/Data/Parameter.h"

#include <QJsonObject>

namespace Noxa {

// Writes every parameter into the object of its group; groups are set as members of `out`
// (replacing members of the same name). Always true.
bool writeParametersJson(const ParameterList& parameters, QJsonObject& out);

// Lets every parameter whose group is a member of `in` read itself from that group's object (a
// member that is not an object reads as an empty one). Names and groups that no parameter has are
// ignored. Always true.
bool readParametersJson(const ParameterList& parameters, const QJsonObject& in);

} // namespace Noxa
