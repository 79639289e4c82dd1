#pragma once

// The parts of the catalogue routes, each in its own file, registered by
// registerCatalogRoutes() in the order their patterns must be tried.

namespace core::http {

class RouteTable;

void registerBookRoutes(RouteTable& table);
void registerCopyRoutes(RouteTable& table);
void registerShelfRoutes(RouteTable& table);
void registerCollectionRoutes(RouteTable& table);
void registerNoteRoutes(RouteTable& table);
void registerSearchRoutes(RouteTable& table);

}  // namespace core::http
