<?xml version="1.0" encoding="UTF-8"?>
<!-- Vignettes: a title and sections of text. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:template match="vignette">
		<html><head><title><xsl:value-of select="@name"/></title>
		<link rel="stylesheet" href="../../_q51_common.css" type="text/css"/></head>
		<body><div class="basestyle">
			<div class="header1"><xsl:value-of select="@name"/></div>
			<xsl:apply-templates/>
		</div></body></html>
	</xsl:template>
	<xsl:template match="header1"><div class="header2"><xsl:apply-templates/></div></xsl:template>
	<xsl:template match="bluebox"><div class="bodytext"><xsl:apply-templates/></div></xsl:template>
</xsl:stylesheet>
