<?xml version="1.0" encoding="UTF-8"?>
<!-- The platform the pages are shown on: the modifier key names of the text. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:variable name="platform">linux</xsl:variable>
	<xsl:variable name="modifier">Ctrl</xsl:variable>
	<xsl:variable name="option">Alt</xsl:variable>
</xsl:stylesheet>
