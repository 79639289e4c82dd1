#include "screens/network/my_network/my_network_view.h"

MyNetworkView::MyNetworkView(AppContext& context, QWidget* parent) : QWidget(parent), _context(context) {}

MyNetworkView::~MyNetworkView() = default;

void MyNetworkView::loadAll(bool) {}
