// The page's own controls, made as the page's HTML would make them.

// A button, with what a click does unless whoever holds it listens for it.
export function button(label, onClick) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = label;
  if (onClick) {
    element.addEventListener('click', onClick);
  }
  return element;
}
