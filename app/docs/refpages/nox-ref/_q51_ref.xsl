<?xml version="1.0" encoding="UTF-8"?>
<!-- Reference pages: digest, description, inlets, outlets, arguments, messages, attributes and
     related pages of one object class. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:import href="../../_q51_common.xsl"/>
	<xsl:output method="html" encoding="UTF-8"/>
	<xsl:template match="q51object">
		<html><head><title><xsl:value-of select="@name"/></title>
		<link rel="stylesheet" href="../../_q51_common.css" type="text/css"/></head>
		<body><div class="basestyle">
			<div class="header1"><xsl:value-of select="@name"/></div>
			<div class="digest"><xsl:value-of select="digest"/></div>
			<div class="bodytext"><xsl:apply-templates select="description"/></div>
			<xsl:apply-templates select="inletlist | outletlist | objarglist | methodlist | attributelist | seealsolist"/>
		</div></body></html>
	</xsl:template>
	<xsl:template match="description"><xsl:apply-templates/></xsl:template>
	<xsl:template match="inletlist | outletlist | objarglist">
		<div class="header2">
			<xsl:choose>
				<xsl:when test="self::inletlist">Inlets</xsl:when>
				<xsl:when test="self::outletlist">Outlets</xsl:when>
				<xsl:otherwise>Arguments</xsl:otherwise>
			</xsl:choose>
		</div>
		<table class="list">
			<xsl:for-each select="*">
				<tr><td><xsl:value-of select="@id"/></td><td><xsl:value-of select="@name"/></td>
				<td><xsl:value-of select="@type"/></td><td><xsl:value-of select="digest"/></td></tr>
			</xsl:for-each>
		</table>
	</xsl:template>
	<xsl:template match="methodlist | attributelist">
		<div class="header2">
			<xsl:choose>
				<xsl:when test="self::methodlist">Messages</xsl:when>
				<xsl:otherwise>Attributes</xsl:otherwise>
			</xsl:choose>
		</div>
		<table class="list">
			<xsl:for-each select="method | attribute">
				<tr><td class="m"><xsl:value-of select="@name"/></td>
				<td><xsl:value-of select="digest"/><br/><xsl:apply-templates select="description"/></td></tr>
			</xsl:for-each>
		</table>
	</xsl:template>
	<xsl:template match="seealsolist">
		<div class="header2">See Also</div>
		<xsl:for-each select="seealso">
			<a href="nox:showdoc/{@name}.noxref.xml"><xsl:value-of select="@name"/></a><br/>
		</xsl:for-each>
	</xsl:template>
</xsl:stylesheet>
