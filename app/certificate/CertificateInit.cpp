#include "app/certificate/CertificateInit.h"

namespace halvoy {

void InitializeCertificate() {}

void FinalizeCertificate() {}

}  // namespace halvoy
