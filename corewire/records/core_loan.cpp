/*
 * Defines the wire functions and text forms of loans and loan settings; only loans also have a
 * list codec.
 */
#include "core_loan.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_loan, CoreLoan)
COREWIRE_CODEC(list_core_loan, std::vector<CoreLoan>)
std::string toString(const CoreLoan& v) { return codec::text("CoreLoan", v); }
COREWIRE_CODEC(core_loan_settings, CoreLoanSettings)
std::string toString(const CoreLoanSettings& v) { return codec::text("CoreLoanSettings", v); }

}  // namespace corewire
