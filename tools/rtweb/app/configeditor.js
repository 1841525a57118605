// The configuration of a component in the inspector: one widget per parameter as the
// component describes it (its __widget__ and __constraints__ sets, read by the server),
// and beside each parameter the reason of a refused value. The server checks every value
// again: the widgets only make the right values easy to give.

const chosenSets = {};       // component path -> the set shown
const refusals = new Map();  // "path\nset\nkey" -> the reason, kept across redraws

// A text box; the fallback of every widget whose description does not fit.
function textBox(cell, item, html, type = 'text') {
  const input = html(cell, 'input', null, { 'data-key': item.name, type });
  input.value = item.value;
  return { input, read: () => input.value };
}

function numberBox(cell, item, parameter, html) {
  const control = textBox(cell, item, html, 'number');
  control.input.step = parameter.step ?? 'any';
  if (parameter.min !== undefined) control.input.min = parameter.min;
  if (parameter.max !== undefined) control.input.max = parameter.max;
  return control;
}

function slider(cell, item, parameter, html) {
  if (parameter.min === undefined || parameter.max === undefined) return numberBox(cell, item, parameter, html);
  const input = html(cell, 'input', null, { 'data-key': item.name, type: 'range', min: parameter.min, max: parameter.max,
    step: parameter.step ?? 'any' });
  input.value = item.value;
  const shown = html(cell, 'output', item.value, { class: 'config-slider-value' });
  input.oninput = () => { shown.textContent = input.value; };
  return { input, read: () => input.value };
}

// Radio buttons or checkboxes, one per choice of the enumeration; several checked
// checkboxes make a comma-separated value.
function choiceButtons(cell, item, parameter, html, type) {
  const group = html(cell, 'span', null, { class: 'config-choices', 'data-key': item.name });
  const chosen = item.value.split(',').map((word) => word.trim());
  const buttons = parameter.choices.map((choice) => {
    const label = html(group, 'label');
    const button = html(label, 'input', null, { type, name: `config-${item.name}`, value: choice });
    button.checked = type === 'radio' ? item.value.trim() === choice : chosen.includes(choice);
    label.append(choice);
    return button;
  });
  return { read: () => buttons.filter((b) => b.checked).map((b) => b.value).join(',') };
}

// One checkbox for a parameter that is on or off.
function onOff(cell, item, html) {
  const words = ['true', 'false'].includes(item.value) ? ['true', 'false'] : ['1', '0'];
  const box = html(cell, 'input', null, { type: 'checkbox', 'data-key': item.name });
  box.checked = item.value === words[0];
  return { input: box, read: () => (box.checked ? words[0] : words[1]) };
}

// The elements of a comma-separated value, each movable up and down.
function orderedList(cell, item, html) {
  const list = html(cell, 'ol', null, { class: 'config-ordered', 'data-key': item.name });
  const items = item.value.split(',').map((word) => word.trim()).filter((word) => word !== '');
  const draw = () => {
    list.replaceChildren();
    items.forEach((word, index) => {
      const row = html(list, 'li', word + ' ');
      for (const [label, step] of [['↑', -1], ['↓', 1]]) {
        const move = html(row, 'button', label, { type: 'button', title: step < 0 ? 'move up' : 'move down' });
        move.disabled = index + step < 0 || index + step >= items.length;
        move.onclick = () => { [items[index], items[index + step]] = [items[index + step], items[index]]; draw(); };
      }
    });
  };
  draw();
  return { read: () => items.join(',') };
}

function widgetFor(cell, item, parameter, html) {
  const choices = Array.isArray(parameter.choices) && parameter.choices.length > 0;
  switch (parameter.widget) {
    case 'spin': return numberBox(cell, item, parameter, html);
    case 'slider': return slider(cell, item, parameter, html);
    case 'radio': return choices ? choiceButtons(cell, item, parameter, html, 'radio') : textBox(cell, item, html);
    case 'checkbox': return choices ? choiceButtons(cell, item, parameter, html, 'checkbox') : onOff(cell, item, html);
    case 'ordered_list': return orderedList(cell, item, html);
    default: return textBox(cell, item, html);
  }
}

// tools: the page's html(parent, tag, text, attributes), post(url, body) (throws the
// server's refusal) and showMessage(text, kind).
export function showConfiguration(parent, component, { html, post, showMessage }) {
  const configuration = component.configuration;
  html(parent, 'h2', 'Configuration');
  if (!configuration || configuration.error) { html(parent, 'p', configuration?.error || 'none'); return; }
  const sets = configuration.sets.filter((set) => !set.id.startsWith('__'));
  const parameters = configuration.parameters || {};
  const row = html(parent, 'div', null, { class: 'row' });
  html(row, 'span', 'set');
  const chooser = html(row, 'select', null, { id: 'config-set' });
  for (const set of sets) {
    const option = html(chooser, 'option', set.id + (set.id === configuration.active ? ' (active)' : ''));
    option.value = set.id;
  }
  const shown = chosenSets[component.path] ?? configuration.active;
  chooser.value = sets.some((s) => s.id === shown) ? shown : configuration.active;
  const activate = html(row, 'button', 'Make active', { id: 'config-activate' });
  activate.onclick = async () => {
    try { await post('/api/configuration/activate', { component: component.path, set: chooser.value }); } catch (error) { showMessage(error.message); }
  };
  const values = html(parent, 'table', null, { id: 'config-values' });
  const fill = () => {
    values.replaceChildren();
    const set = sets.find((s) => s.id === chooser.value);
    for (const item of set?.values || []) {
      const parameter = parameters[item.name] || { widget: 'text' };
      const tr = html(values, 'tr');
      html(tr, 'th', item.name, { title: parameter.constraint ? `constraint ${parameter.constraint}` : 'no constraint' });
      const cell = html(tr, 'td');
      const control = widgetFor(cell, item, parameter, html);
      const apply = html(cell, 'button', 'Set', { 'data-set-key': item.name });
      if (parameter.constraint) html(cell, 'span', parameter.constraint, { class: 'hint config-constraint' });
      const id = `${component.path}\n${chooser.value}\n${item.name}`;
      const reason = html(cell, 'div', refusals.get(id) || '', { class: 'config-refusal', 'data-key': item.name });
      const send = async () => {
        const value = control.read();
        try {
          await post('/api/configuration', { component: component.path, set: chooser.value, key: item.name, value });
          refusals.delete(id);
          reason.textContent = '';
          showMessage(`${component.name}: ${item.name} = ${value}`, 'info');
        } catch (error) {
          refusals.set(id, error.message);
          reason.textContent = error.message;
          showMessage(error.message, 'error');
        }
      };
      apply.onclick = send;
      if (control.input) control.input.onkeydown = (event) => { if (event.key === 'Enter') send(); };
    }
  };
  chooser.onchange = () => {
    chosenSets[component.path] = chooser.value;
    fill();
  };
  fill();
}
