<?xml version="1.0" encoding="UTF-8"?>
<!-- Tutorial chapters: a title, the patcher the chapter opens, and its sections. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:import href="../../_q51_common.xsl"/>
	<xsl:output method="html" encoding="UTF-8"/>
	<xsl:template match="chapter">
		<html><head><title><xsl:value-of select="@name"/></title>
		<link rel="stylesheet" href="../../_q51_common.css" type="text/css"/></head>
		<body><div class="basestyle">
			<div class="header1"><xsl:value-of select="@name"/></div>
			<xsl:for-each select="openfile">
				<p class="bodytext"><a href="nox:openfilefront/{@name}/{@name}">Open the tutorial patcher</a></p>
			</xsl:for-each>
			<xsl:apply-templates select="header1 | bodytext"/>
		</div></body></html>
	</xsl:template>
	<xsl:template match="header1"><div class="header2"><xsl:apply-templates/></div></xsl:template>
	<xsl:template match="bodytext"><div class="bodytext"><xsl:apply-templates/></div></xsl:template>
</xsl:stylesheet>
