#pragma once

// The own book list's sort field and direction: shared by the pure sort rules and the holder
// that remembers them.

enum class SortBy { author, title };
enum class SortDir { asc, desc };
