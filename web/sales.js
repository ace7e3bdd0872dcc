// Norvane: selling. Recipe costing and stock consumption, the sales screen and
// its cart, checkout posting, the receipt with printing, and the header search.

// ---------- Costing and stock consumption ----------

// Recipes are written for size M; S and L scale every recipe line, cups included.
var SIZE_FACTORS = { S: 0.85, M: 1, L: 1.2 };

function sizeFactor(size) {
  return Object.prototype.hasOwnProperty.call(SIZE_FACTORS, size) ? SIZE_FACTORS[size] : 1;
}

function saleLookup(list, id) {
  return (list || []).find(x => x && x.id === id);
}

function productCost(p, size = 'M', addons = []) {
  const f = sizeFactor(size);
  let cost = 0;
  for (const [ingId, qty] of (p && p.recipe) || []) {
    const ing = saleLookup(state.ingredients, ingId);
    if (ing) cost += (Number(ing.avgCost) || 0) * qty * f;
  }
  for (const id of addons || []) {
    const ad = saleLookup(state.addons, id);
    const ing = ad && saleLookup(state.ingredients, ad.ingredientId);
    if (ing) cost += (Number(ing.avgCost) || 0) * (Number(ad.qty) || 0);
  }
  return cost;
}

function productPrice(p, size = 'M', addons = []) {
  const sizes = (p && p.sizes) || {};
  let price = (Number(p && p.price) || 0) + (Number(sizes[size]) || 0);
  for (const id of addons || []) {
    const ad = saleLookup(state.addons, id);
    if (ad) price += Number(ad.price) || 0;
  }
  return price;
}

function ingredientValue() {
  return (state.ingredients || []).reduce((s, i) => s + (Number(i.qty) || 0) * (Number(i.avgCost) || 0), 0);
}

// No floor: a sale is never refused for missing stock, the count just goes negative.
function deductIngredients(lines) {
  for (const line of lines || []) {
    const p = saleLookup(state.products, line.productId);
    if (!p) continue;
    const f = sizeFactor(line.size);
    const n = Number(line.qty) || 0;
    for (const [ingId, qty] of p.recipe || []) {
      const ing = saleLookup(state.ingredients, ingId);
      if (ing) ing.qty = (Number(ing.qty) || 0) - qty * f * n;
    }
    for (const id of line.addons || []) {
      const ad = saleLookup(state.addons, id);
      const ing = ad && saleLookup(state.ingredients, ad.ingredientId);
      if (ing) ing.qty = (Number(ing.qty) || 0) - (Number(ad.qty) || 0) * n;
    }
  }
}

// ---------- Cart figures ----------

var SUGAR_ICE_LEVELS = ['0%', '30%', '50%', '70%', '100%'];
var SALE_CHANNELS = ['Tại quán', 'Mang đi', 'Giao hàng', 'Grab/ShopeeFood'];
var SALE_PAYMENTS = ['Tiền mặt', 'Chuyển khoản', 'Thẻ', 'Ví'];

// Shared by the live sums and by checkout, so the receipt never disagrees with the screen.
function cartTotals(lines, discountValue, kind) {
  let subtotal = 0, cogs = 0;
  for (const l of lines || []) {
    subtotal += (Number(l.qty) || 0) * (Number(l.unitPrice) || 0);
    cogs += (Number(l.qty) || 0) * (Number(l.unitCost) || 0);
  }
  let d = parseFloat(discountValue);
  if (!(d > 0)) d = 0;
  const discount = Math.min(subtotal, (kind || 'vnd') === 'pct' ? subtotal * d / 100 : d);
  const total = Math.max(0, subtotal - discount);
  return { subtotal, cogs, discount, total };
}

// "HD" + yyMMddHHmmss of the UTC moment + 10..99
function invoiceNumber(isoDate, rand = Math.random) {
  const digits = String(isoDate).replace(/\D/g, '').slice(2, 14);
  return 'HD' + digits + (10 + Math.floor(rand() * 90));
}

// ---------- Sales screen ----------

function posEl(id) {
  return document.getElementById(id);
}

function fieldValue(id, fallback = '') {
  const el = posEl(id);
  return el && el.value != null ? el.value : fallback;
}

function posCategories() {
  const cats = [];
  for (const p of state.products || []) {
    if (p.active && !cats.includes(p.category)) cats.push(p.category);
  }
  return cats;
}

function productCard(p) {
  const search = (String(p.name) + ' ' + String(p.category)).toLowerCase();
  return `<button class="product-card" data-search="${esc(search)}" onclick="openProductOptions(${esc(jsq(p.id))})">
    <div class="emoji">${esc(p.emoji || '🥤')}</div>
    <div class="name">${esc(p.name)}</div>
    <div class="price">${money(p.price)}</div>
    <div class="meta">${esc(p.category)} · Cost ~ ${money(productCost(p))}</div>
  </button>`;
}

function bankBoxHtml() {
  const b = (state.settings && state.settings.bank) || {};
  const img = b.qr
    ? `<img src="${esc(b.qr)}" alt="QR">`
    : `<div class="qr-placeholder">Chưa có ảnh QR</div>`;
  return `${img}
    <div>
      <b>${b.bankName ? esc(b.bankName) : 'Chưa cài ngân hàng'}</b>
      <div>${esc(b.accountNo || '')}</div>
      <div>${esc(b.accountName || '')}</div>
      <button class="btn small" onclick="navigate('settings')">Thiết lập</button>
    </div>`;
}

function renderPOS() {
  const cats = ['Tất cả', ...posCategories()];
  const catButtons = cats.map(c =>
    `<button class="${c === posCategory ? 'active' : ''}" onclick="setPOSCategory(${esc(jsq(c))})">${esc(c)}</button>`).join('');
  const products = (state.products || []).filter(p => p.active && (posCategory === 'Tất cả' || p.category === posCategory));
  const customers = [`<option value="KHLE">Khách lẻ</option>`].concat(
    (state.customers || []).filter(c => c.id !== 'KHLE').map(c =>
      `<option value="${esc(c.id)}">${esc(c.name)}${c.phone ? ' · ' + esc(c.phone) : ''}</option>`));
  const staff = (state.users || []).filter(u => u.active).map(u => `<option value="${esc(u.name)}">${esc(u.name)}</option>`);
  const payments = SALE_PAYMENTS.map((m, i) =>
    `<label><input type="radio" name="pay" value="${esc(m)}"${i === 0 ? ' checked' : ''} onchange="toggleBankBox()"> ${esc(m)}</label>`).join('');
  return pageHead('Bán hàng', 'Cà phê, nước ép, matcha, trà — tùy chỉnh size, đường/đá, topping và thanh toán',
    `<button class="btn" onclick="clearCart()">Xóa giỏ</button>`) + `
  <div class="pos-layout">
    <section class="panel pos-products">
      <input id="posSearch" class="pos-search" placeholder="Tìm món..." oninput="filterPOSProducts()">
      <div class="category-row">${catButtons}</div>
      <div class="product-grid" id="productGrid">${products.map(productCard).join('')}</div>
    </section>
    <section class="panel pos-cart" id="posCartPanel">
      <div class="panel-head"><h3>Giỏ hàng <span class="badge" id="cartCount">0</span></h3>
        <button class="btn small" onclick="mobileCart(false)">Đóng</button></div>
      <div id="cartItems"></div>
    </section>
    <section class="panel pos-pay" id="posPayPanel">
      <h3>Thanh toán</h3>
      <div class="form-grid">
        <div class="field full"><label for="posCustomer">Khách hàng</label><select id="posCustomer">${customers.join('')}</select></div>
        <div class="field"><label for="posChannel">Loại đơn</label><select id="posChannel">${SALE_CHANNELS.map(c => `<option value="${esc(c)}">${esc(c)}</option>`).join('')}</select></div>
        <div class="field"><label for="posStaff">Nhân viên</label><select id="posStaff">${staff.join('')}</select></div>
        <div class="field"><label for="posDiscount">Giảm giá</label><input id="posDiscount" type="number" min="0" value="0" oninput="refreshCart()"></div>
        <div class="field"><label for="posDiscountType">Kiểu giảm</label><select id="posDiscountType" onchange="refreshCart()"><option value="vnd">đ</option><option value="pct">%</option></select></div>
      </div>
      <p><b>Phương thức thanh toán</b></p>
      <div class="pay-methods">${payments}</div>
      <div class="qr-box hidden" id="bankBox">${bankBoxHtml()}</div>
      <div class="pay-summary">
        <div class="sum-row"><span>Tạm tính</span><b id="sumSubtotal">0 đ</b></div>
        <div class="sum-row"><span>Giảm giá</span><b id="sumDiscount">0 đ</b></div>
        <div class="sum-row"><span>Giá vốn</span><b id="sumCogs">0 đ</b></div>
        <div class="sum-row total"><span>Khách cần trả</span><b id="sumTotal">0 đ</b></div>
      </div>
      <button class="btn primary checkout" id="checkoutBtn" onclick="checkout()">THANH TOÁN</button>
    </section>
  </div>
  <button class="fab no-print" onclick="mobileCart(true)" aria-label="Giỏ hàng">🛒</button>`;
}

function setPOSCategory(c) {
  posCategory = c;
  renderPage();
}

function clearCart() {
  posCart = [];
  refreshCart();
}

function filterPOSProducts() {
  const q = String(fieldValue('posSearch')).toLowerCase();
  const grid = posEl('productGrid');
  if (!grid) return;
  for (const card of grid.querySelectorAll('.product-card')) {
    const hay = card.getAttribute('data-search') || '';
    card.style.display = hay.includes(q) ? '' : 'none';
  }
}

function mobileCart(open = true) {
  for (const id of ['posCartPanel', 'posPayPanel']) {
    const el = posEl(id);
    if (el) el.classList.toggle('mobile-open', !!open);
  }
  const cart = posEl('posCartPanel');
  if (open && cart && cart.scrollIntoView) cart.scrollIntoView({ behavior: 'smooth', block: 'start' });
}

function checkedPayment() {
  const el = Array.from(document.querySelectorAll('input[name="pay"]')).find(r => r.checked);
  return el ? el.value : 'Tiền mặt';
}

function toggleBankBox() {
  const box = posEl('bankBox');
  if (box) box.classList.toggle('hidden', checkedPayment() !== 'Chuyển khoản');
}

function openProductOptions(id) {
  const p = saleLookup(state.products, id);
  if (!p) return;
  const levels = sel => SUGAR_ICE_LEVELS.map(v => `<option${v === sel ? ' selected' : ''}>${v}</option>`).join('');
  const addons = (state.addons || []).map(a =>
    `<label><input type="checkbox" class="addon-check" value="${esc(a.id)}"> ${esc(a.name)} (+${money(a.price)})</label>`).join(' ');
  showModal('Thêm ' + esc(p.name), `
    <div class="form-grid">
      <div class="field"><label for="optSize">Size</label><select id="optSize"><option>S</option><option selected>M</option><option>L</option></select></div>
      <div class="field"><label for="optQty">Số lượng</label><input id="optQty" type="number" min="1" value="1"></div>
      <div class="field"><label for="optSugar">Đường</label><select id="optSugar">${levels('50%')}</select></div>
      <div class="field"><label for="optIce">Đá</label><select id="optIce">${levels('50%')}</select></div>
      <div class="field full"><label>Topping</label><div>${addons}</div></div>
      <div class="field full"><label for="optNote">Ghi chú</label><input id="optNote" placeholder="VD: ít ngọt, không ống hút..."></div>
    </div>`,
    `<button class="btn" onclick="closeModal()">Bỏ qua</button>
     <button class="btn primary" onclick="addConfiguredProduct(${esc(jsq(p.id))})">Thêm vào giỏ</button>`);
}

// A cart line fixes its price and cost when added; later menu edits leave it alone.
function makeCartLine(p, opts) {
  return {
    lineId: uid('L'),
    productId: p.id,
    name: p.name,
    size: opts.size,
    qty: opts.qty,
    addons: opts.addons,
    sugar: opts.sugar,
    ice: opts.ice,
    note: opts.note,
    unitPrice: productPrice(p, opts.size, opts.addons),
    unitCost: productCost(p, opts.size, opts.addons),
  };
}

function addConfiguredProduct(id) {
  const p = saleLookup(state.products, id);
  if (!p) return;
  let qty = parseFloat(fieldValue('optQty'));
  if (!(qty >= 1)) qty = 1;
  const checked = new Set(Array.from(document.querySelectorAll('.addon-check'))
    .filter(el => el.checked).map(el => el.value));
  const addons = (state.addons || []).map(a => a.id).filter(a => checked.has(a));
  posCart.push(makeCartLine(p, {
    size: fieldValue('optSize', 'M') || 'M',
    qty,
    addons,
    sugar: fieldValue('optSugar', '50%'),
    ice: fieldValue('optIce', '50%'),
    note: fieldValue('optNote'),
  }));
  closeModal();
  refreshCart();
  mobileCart(window.innerWidth < 900);
}

function cartLineHtml(l) {
  const id = esc(jsq(l.lineId));
  let detail = `Đường ${esc(l.sugar)} · Đá ${esc(l.ice)}`;
  if (l.addons && l.addons.length) {
    const names = l.addons.map(a => saleLookup(state.addons, a)).filter(Boolean).map(a => esc(a.name));
    detail += ' · ' + names.join(', ');
  }
  if (l.note) detail += ' · ' + esc(l.note);
  return `<div class="cart-item">
    <div class="cart-top">
      <div><div class="cart-name">${esc(l.name)} · ${esc(l.size)}</div><div class="cart-note">${detail}</div></div>
      <b>${money(l.qty * l.unitPrice)}</b>
    </div>
    <div class="cart-controls">
      <div class="qty-ctrl"><button onclick="changeQty(${id},-1)">−</button><input value="${esc(l.qty)}" onchange="setQty(${id},this.value)" aria-label="Số lượng"><button onclick="changeQty(${id},1)">+</button></div>
      <input class="price-input" type="number" min="0" value="${esc(l.unitPrice)}" onchange="setLinePrice(${id},this.value)" aria-label="Đơn giá">
      <span class="muted">${money(l.unitCost)} cost</span>
      <button class="btn small" onclick="removeLine(${id})">✕</button>
    </div>
  </div>`;
}

function refreshCart() {
  const list = posEl('cartItems');
  if (!list) return;
  list.innerHTML = posCart.length
    ? posCart.map(cartLineHtml).join('')
    : `<div class="cart-empty">Chưa có món nào trong giỏ.</div>`;
  const count = posEl('cartCount');
  if (count) count.textContent = String(posCart.reduce((s, l) => s + (Number(l.qty) || 0), 0));
  const t = cartTotals(posCart, fieldValue('posDiscount'), fieldValue('posDiscountType', 'vnd'));
  const show = { sumSubtotal: t.subtotal, sumDiscount: t.discount, sumCogs: t.cogs, sumTotal: t.total };
  for (const k in show) {
    const el = posEl(k);
    if (el) el.textContent = money(show[k]);
  }
}

function cartLine(lineId) {
  return posCart.find(l => l.lineId === lineId);
}

function changeQty(lineId, step) {
  const l = cartLine(lineId);
  if (!l) return;
  l.qty = Math.max(1, (Number(l.qty) || 0) + step);
  refreshCart();
}

function setQty(lineId, text) {
  const l = cartLine(lineId);
  if (l) {
    const n = parseFloat(text);
    l.qty = n >= 1 ? n : 1;
  }
  refreshCart();
}

function setLinePrice(lineId, text) {
  const l = cartLine(lineId);
  if (l) {
    const n = parseFloat(text);
    l.unitPrice = n > 0 ? n : 0;
  }
  refreshCart();
}

function removeLine(lineId) {
  posCart = posCart.filter(l => l.lineId !== lineId);
  refreshCart();
}

// ---------- Checkout ----------

// Adds one sale with its customer figures, stock movement, cashbook receipt and
// journal entry to the document; the caller saves.
function postSale(o) {
  const t = cartTotals(o.lines, o.discountValue, o.discountKind);
  const date = o.date || NOW();
  const customer = saleLookup(state.customers, o.customerId) || (state.customers || [])[0];
  // Only a restored backup can lack customers; sell to the walk-in name rather than fail.
  const custId = customer ? customer.id : 'KHLE';
  const custName = customer ? customer.name : 'Khách lẻ';
  const payment = o.payment || 'Tiền mặt';
  const sale = {
    id: invoiceNumber(date, o.rand),
    date,
    customerId: custId,
    customerName: custName,
    staff: o.staff || '',
    channel: o.channel,
    payment,
    subtotal: t.subtotal,
    discountAmount: t.discount,
    total: t.total,
    cogs: t.cogs,
    items: clone(o.lines),
  };
  state.sales.push(sale);
  if (customer) {
    customer.totalSpent = (Number(customer.totalSpent) || 0) + sale.total;
    customer.points = (Number(customer.points) || 0) + Math.floor(sale.total / 10000);
  }
  deductIngredients(sale.items);
  state.cashbook.push({
    id: uid('PT'),
    date,
    type: 'Thu',
    category: 'Bán hàng',
    amount: sale.total,
    method: payment,
    ref: sale.id,
    note: sale.channel + ' · ' + custName,
  });
  addJournal(date, 'Bán hàng ' + sale.id, [
    { account: paymentAccount(payment), debit: sale.total, credit: 0 },
    { account: '511', debit: 0, credit: sale.total },
    { account: '632', debit: sale.cogs, credit: 0 },
    { account: '152', debit: 0, credit: sale.cogs },
  ], sale.id);
  return sale;
}

// The sale posted in memory whose save has not gone through yet. A press of
// "THANH TOÁN" while it is set only retries that save, so one cart is never posted twice.
var pendingSale = null;

async function checkout() {
  // A restore may have replaced the document since the failed save.
  if (pendingSale && !state.sales.includes(pendingSale)) pendingSale = null;
  if (!pendingSale && !posCart.length) {
    alert('Chưa có món trong giỏ.');
    return;
  }
  const ok = await commitChange(() => {
    if (pendingSale) return;
    pendingSale = postSale({
      lines: posCart,
      discountValue: fieldValue('posDiscount'),
      discountKind: fieldValue('posDiscountType', 'vnd'),
      customerId: fieldValue('posCustomer'),
      staff: fieldValue('posStaff'),
      channel: fieldValue('posChannel', 'Tại quán'),
      payment: checkedPayment(),
    });
  }, 'checkout');
  if (!ok || !pendingSale) return;
  const sale = pendingSale;
  pendingSale = null;
  // Lines added after a failed save were not part of this sale; they stay for the next one.
  const sold = new Set(sale.items.map(l => l.lineId));
  posCart = posCart.filter(l => !sold.has(l.lineId));
  refreshCart();
  showInvoice(sale);
}

// ---------- Receipt and printing ----------

function invoiceHtml(s) {
  const st = state.settings || {};
  const when = new Date(s.date).toLocaleString('vi-VN');
  const rows = (s.items || []).map(i => `<tr>
      <td style="text-align:left">${esc(i.name)} ${esc(i.size)}</td>
      <td style="text-align:center">${esc(i.qty)}</td>
      <td style="text-align:right">${money(i.unitPrice)}</td>
      <td style="text-align:right">${money(i.unitPrice * i.qty)}</td>
    </tr>`).join('');
  const row = 'display:flex;justify-content:space-between;gap:8px';
  return `<div id="invoicePrint" style="max-width:620px;margin:0 auto">
    <div style="text-align:center">
      <h2 style="margin:0">${esc(st.shopName)}</h2>
      <div>${esc(st.address || '')}</div>
      <div>${esc(st.phone || '')}</div>
      <h3>HÓA ĐƠN BÁN HÀNG</h3>
      <div>${esc(s.id)} · ${esc(when)}</div>
    </div>
    <hr>
    <div>Khách: <b>${esc(s.customerName)}</b></div>
    <div>Nhân viên: ${esc(s.staff)} · ${esc(s.channel)}</div>
    <table style="width:100%;border-collapse:collapse;margin-top:10px">
      <thead><tr><th style="text-align:left">Món</th><th style="text-align:center">SL</th><th style="text-align:right">Đơn giá</th><th style="text-align:right">Thành tiền</th></tr></thead>
      <tbody>${rows}</tbody>
    </table>
    <hr>
    <div class="sum-row" style="${row}"><span>Tạm tính</span><b>${money(s.subtotal)}</b></div>
    <div class="sum-row" style="${row}"><span>Giảm giá</span><b>${money(s.discountAmount)}</b></div>
    <div class="sum-row total" style="${row}"><span>Thanh toán</span><b>${money(s.total)}</b></div>
    <div style="margin-top:8px">Phương thức: <b>${esc(s.payment)}</b></div>
    <div style="text-align:center;margin-top:20px">Cảm ơn và hẹn gặp lại!</div>
  </div>`;
}

function showInvoice(s) {
  showModal('Hóa đơn ' + esc(s.id), invoiceHtml(s),
    `<button class="btn" onclick="closeModal()">Đóng</button>
     <button class="btn" onclick="printInvoice(${esc(jsq(s.id))})">🖨 In</button>
     <button class="btn primary" onclick="closeModal();navigate('pos')">Bán tiếp</button>`);
}

var PRINT_FORMATS = {
  K80: { size: '80mm auto', margin: '4mm', font: '12px', width: '76mm' },
  K58: { size: '58mm auto', margin: '4mm', font: '10px', width: '54mm' },
  A4: { size: 'A4', margin: '10mm', font: '12px', width: '100%' },
  A5: { size: 'A5', margin: '10mm', font: '12px', width: '100%' },
};

function invoicePageFormat(fmt) {
  const f = fmt || 'K80';
  if (Object.prototype.hasOwnProperty.call(PRINT_FORMATS, f)) return PRINT_FORMATS[f];
  return { size: '80mm auto', margin: String(f).startsWith('K') ? '4mm' : '10mm', font: '12px', width: '100%' };
}

function invoicePrintDocument(s) {
  const f = invoicePageFormat(state.settings && state.settings.invoiceFormat);
  return `<!doctype html><html lang="vi"><head><meta charset="utf-8"><title>Hóa đơn ${esc(s.id)}</title>
<style>
@page { size: ${f.size}; margin: ${f.margin}; }
body { font-family: Arial,sans-serif; font-size: ${f.font}; max-width: ${f.width}; margin: 0 auto; }
table { width: 100%; font-size: inherit; }
.sum-row { display: flex; justify-content: space-between; }
.sum-row.total { font-size: 1.3em; font-weight: 700; }
</style></head><body>${invoiceHtml(s)}<script>window.onload = function () { window.print(); };<\/script></body></html>`;
}

function printInvoice(id) {
  const s = saleLookup(state.sales, id);
  if (!s) return;
  const w = window.open('', '_blank');
  if (!w) return;
  w.document.open();
  w.document.write(invoicePrintDocument(s));
  w.document.close();
}

// ---------- Header search ----------

function globalSearchHandler(e) {
  // Enter that only confirms an input-method composition (Vietnamese typing) is not a search.
  if (!e || e.key !== 'Enter' || e.isComposing) return;
  const field = e.target || posEl('globalSearch');
  const q = String((field && field.value) || '').trim().toLowerCase();
  if (!q) return;
  const p = (state.products || []).find(x =>
    String(x.name || '').toLowerCase().includes(q) || String(x.id || '').toLowerCase().includes(q));
  if (p) {
    navigate('pos');
    setTimeout(() => openProductOptions(p.id), 100);
    return;
  }
  const s = (state.sales || []).find(x => String(x.id || '').toLowerCase().includes(q));
  if (s) {
    showInvoice(s);
    return;
  }
  alert('Chưa tìm thấy kết quả phù hợp.');
}
