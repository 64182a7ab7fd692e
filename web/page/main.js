// The page: opens an image, shows its listing, map, table and bytes, offers its files, and packs
// replaced files back into it. Every rule of the format comes from the image library through
// the module's glue (web/glue.cpp); the page's script only moves files and bytes and draws.
// Its modules, put together into the page by finish_page.py:
//
//   glue.js      the library's calls, and the layout's fixed numbers
//   state.js     what the page knows of the open image, and its fixed elements
//   listing.js   opening an image and showing its listing
//   map.js       the map of the buffer, and the loose bytes' list
//   table.js     the table of regions, and the downloads
//   changes.js   replacement files, and packing them into a new image
//   bytes.js     the byte view, with go to offset and find
//   controls.js  buttons and file choosers
//   main.js      the page's own choosers and drops

import { announce, elements, state } from './state.js';
import { openImage } from './listing.js';
import { replace } from './changes.js';

const { imageInput, replaceInput } = elements;

// Each choice opens its image afresh, the same file again included: the chooser is cleared, or
// the browser would not tell of a second choice of the same file.
imageInput.addEventListener('change', () => {
  const [file] = imageInput.files;
  imageInput.value = '';
  if (file) {
    openImage(file);
  }
});
replaceInput.addEventListener('change', () => {
  const files = [...replaceInput.files];
  replaceInput.value = '';
  replace(files);
});

// A drop is one image to open, or files for the image open, never a guess between the two. On
// the Image section, or anywhere while no image is open, one file opens as the image; anywhere
// else, with an image open, the files replace those named main.x or NN.bin, and the others are
// left out and named.
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('drop-target');
});
document.addEventListener('dragleave', () => document.body.classList.remove('drop-target'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('drop-target');
  const files = [...event.dataTransfer.files];
  if (files.length === 0) {
    return;
  }
  const onOpener = event.target instanceof Element && event.target.closest('#open-area') !== null;
  if (state.session && !onOpener) {
    replace(files);
  } else if (files.length === 1) {
    openImage(files[0]);
  } else {
    announce(`Drop one image at a time to open it: ${files.length} files were dropped.`);
  }
});
document.documentElement.dataset.ready = 'true';
