// The page's own controls, made as the page's HTML would make them.

export function button(label, onClick) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = label;
  element.addEventListener('click', onClick);
  return element;
}

// A file chooser that hands its files over and is then cleared, so that the same file chosen
// again is told of again.
export function fileInput(label, onFiles) {
  const input = document.createElement('input');
  input.type = 'file';
  input.setAttribute('aria-label', label);
  input.addEventListener('change', () => {
    if (input.files.length > 0) {
      onFiles([...input.files]);
    }
    input.value = '';
  });
  return input;
}
