// The online and offline attribute form.
