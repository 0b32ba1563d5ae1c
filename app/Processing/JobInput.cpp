#include "app/Processing/JobInput.h"

#include "registration/PointCloudReg.h"

namespace Noxa {

RegistrationJob::RegistrationJob() : parameters(std::make_shared<RegistrationParameters>())
{
}

} // namespace Noxa
