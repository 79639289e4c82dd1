#pragma once

// The parts of the loans family, each registered from registerLoanOps().

namespace core {

class HandlerTable;

void registerContactOps(HandlerTable& table);
void registerWishlistOps(HandlerTable& table);

}  // namespace core
