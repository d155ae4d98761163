// Purchasing, the owner's screen for bringing stock in: the supplier book,
// purchase bills (stock that arrived on a supplier's invoice) and shipments
// (stock ordered, received later). The route's second part picks the tab,
// the third one supplier, bill or shipment.
import { html } from '../lib/html.js';
import { useShop, Tabs } from '../components/ui.js';
import { SupplierList, SupplierPage } from './suppliers.js';
import { BillForm, BillList, BillPage } from './purchase-bill.js';
import { ShipmentForm, ShipmentList, ShipmentPage, ShipmentEdit } from './shipments.js';

const TABS = [['suppliers', 'Suppliers'], ['bills', 'Purchase bills'], ['shipments', 'Shipments']];
const isId = (v) => /^\d+$/.test(v || '');

export function Purchasing({ rest }) {
  const shop = useShop();
  const tab = (TABS.find((t) => t[0] === rest[0]) || TABS[0])[0];
  const [what, more] = [rest[1] || '', rest[2] || ''];
  let body;
  if (tab === 'suppliers') {
    body = isId(what) ? html`<${SupplierPage} id=${what} key=${what} shop=${shop} />` : html`<${SupplierList} shop=${shop} />`;
  } else if (tab === 'bills') {
    body = what === 'new' ? html`<${BillForm} supplierId=${isId(more) ? more : ''} key=${'new' + more} />`
      : isId(what) ? html`<${BillPage} id=${what} key=${what} />`
      : html`<${BillList} />`;
  } else {
    body = what === 'new' ? html`<${ShipmentForm} key="new" />`
      : isId(what) && more === 'edit' ? html`<${ShipmentEdit} id=${what} key=${what + '/edit'} />`
      : isId(what) ? html`<${ShipmentPage} id=${what} key=${what} />`
      : html`<${ShipmentList} />`;
  }
  return html`<div class="purchasing">
    <div class="screen-head">
      <h1>Purchasing</h1>
      <${Tabs} tabs=${TABS} current=${tab} onPick=${(k) => shop.go('purchasing/' + k)} label="Purchasing sections" />
    </div>
    ${body}
  </div>`;
}
